#pragma once

// Owns the system tray selection of screen 0 while it lives, so the toolkit finds a tray
// (gui_test_tray_owner.cpp).
class wxTestTrayOwner {
public:
    wxTestTrayOwner();
    wxTestTrayOwner(const wxTestTrayOwner&) = delete;
    wxTestTrayOwner& operator=(const wxTestTrayOwner&) = delete;
    ~wxTestTrayOwner();

private:
    void* display_ = nullptr;
};
