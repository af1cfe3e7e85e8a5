// A controller view for tests: every box is answered OK and its text kept; runs show no
// progress and nothing else happens.
#pragma once

#include <string>
#include <vector>

#include "VelsumView.h"

class RecordingView : public VelsumView {
public:
    bool HasWindow() const override { return true; }
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox) override {
        boxes.push_back(text);
        return VelsumAnswer::Ok;
    }
    void SetStatusText(const std::string&) override {}
    void SetBusy(bool) override {}
    void SetTrayMode(bool) override {}
    void Yield() override {}
    FWSubscriber* BeginRun() override { return nullptr; }
    void EndRun() override {}
    bool ChooseFile(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
        return false;
    }

    std::vector<std::string> boxes;
};
