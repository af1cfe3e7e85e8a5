// A source whose names switch between a file and a folder from run to run: each way, back again
// (with new content, and with a file put back as it was), nested, and a chain of files each
// replaced by a folder of its name; beside them a file that never changes. The tests replay it
// into an archive with their own writes and backup passes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FWTime.h"

struct NameSwitchHistory {
    // Runs a day apart from 2023-11-14 22:13:20 UTC; a file is modified an hour before the run it
    // was written for (even seconds, on the grid of version names).
    static constexpr int kRuns = 3;
    static constexpr FWTime kFirstRun = 1700000000;
    static FWTime RunTime(int run) { return kFirstRun + run * 86400; }
    static FWTime ModifiedFor(int run) { return RunTime(run) - 3600; }
    // The files that the newest version of every file leaves out: each file or folder replaced
    // by one of its name in a later run.
    static constexpr int kLeftOutAtTheLatest = 9;

    struct File {
        const char* content;
        int writtenFor;  // the run it was written for, which gives its time
    };
    // Relative path to file, as the source stood at a run.
    using State = std::map<std::string, File>;

    static const std::vector<State>& Runs() {
        static const std::vector<State> runs = {
            {
                {"keep.txt", {"kept through every run", 0}},
                {"folder-then-file/doc/page.txt", {"old page, deleted later", 0}},
                {"file-then-folder/doc", {"doc, a file first", 0}},
                {"file-folder-file/a", {"a, a file first", 0}},
                {"folder-file-folder/a/x", {"x, in a folder first", 0}},
                {"folder-back-unchanged/a/x", {"x, put back as it was", 0}},
                {"nested/a/b", {"b, a file first", 0}},
                {"chain/a", {"a, a file", 0}},
            },
            {
                {"keep.txt", {"kept through every run", 0}},
                {"folder-then-file/doc", {"doc, a file now", 1}},
                {"file-then-folder/doc/page.txt", {"page, in a folder now", 1}},
                {"file-folder-file/a/x", {"x, in a folder between", 1}},
                {"folder-file-folder/a", {"a, a file between", 1}},
                {"folder-back-unchanged/a", {"a, a file between", 1}},
                {"nested/a/b/c/d", {"d, deep in the folder", 1}},
                {"nested/a/b/e", {"e, in the folder", 1}},
                {"chain/a/b", {"b, a file in folder a", 1}},
            },
            {
                {"keep.txt", {"kept through every run", 0}},
                {"folder-then-file/doc", {"doc, a file now", 1}},
                {"file-then-folder/doc/page.txt", {"page, in a folder now", 1}},
                {"file-folder-file/a", {"a, a file again", 2}},
                {"folder-file-folder/a/x", {"x, in a folder again", 2}},
                {"folder-back-unchanged/a/x", {"x, put back as it was", 0}},
                {"nested/a/b", {"b, a file again", 2}},
                {"chain/a/b/c/d", {"d, deepest", 2}},
            },
        };
        return runs;
    }

    // The contents of the run's source by path.
    static std::map<std::string, std::string> Contents(int run) {
        std::map<std::string, std::string> contents;
        for (const auto& [path, file] : Runs()[run]) {
            contents[path] = file.content;
        }
        return contents;
    }

    // The run that a moment belongs to: the first that ran at or after it; the last one after it.
    static int RunOf(FWTime moment) {
        for (int run = 0; run < kRuns; ++run) {
            if (moment <= RunTime(run)) {
                return run;
            }
        }
        return kRuns - 1;
    }

    // For each run: empties the source (ending with "/"), writes the run's files through
    // write(path, content, modified), which makes their folders, and calls backup(run).
    template <typename Write, typename Backup>
    static void Replay(const std::string& source, Write write, Backup backup) {
        for (int run = 0; run < kRuns; ++run) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(source, error)) {
                std::filesystem::remove_all(entry.path());
            }
            ASSERT_FALSE(error) << error.message();
            for (const auto& [path, file] : Runs()[run]) {
                write(path, std::string(file.content), ModifiedFor(file.writtenFor));
            }
            backup(run);
        }
    }
};
