// velsum_bench_restore: what the Restore wizard gives as of a date, for scripts that check an
// archive's history from outside.
//   velsum_bench_restore --run-time <archive directory>
//   velsum_bench_restore <archive directory> <date> <restore directory>
// --run-time prints the time of the archive's last run, as its rule file holds it. The restore
// ticks every file as of the date (seconds since 1970, UTC), as the wizard's tree does, and
// writes them below the restore directory with their kept time stamps.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWException.h"
#include "VelsumRestoreFiles.h"
#include "bench_util.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: velsum_bench_restore --run-time <archive directory>\n"
                 "       velsum_bench_restore <archive directory> <date> <restore directory>\n");
    return 2;
}

// The archive's rule, read from its rule file and, with scan, its versions listed.
bool Load(ArchiveRule& rule, const std::string& archive, bool scan) {
    rule.SetTargetDirectory(WithSlash(archive));
    if (!rule.LoadRuleFile()) {
        std::fprintf(stderr, "velsum_bench_restore: cannot read the rule file of %s\n", archive.c_str());
        return false;
    }
    if (scan) {
        rule.ScanArchive(false);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return Usage();
    }
    try {
        ArchiveRegisterClasses();
        ArchiveProfile profile;
        ArchiveCurrentProfile = &profile;
        const std::string first = argv[1];
        ArchiveRule rule;
        if (argc == 3 && first == "--run-time") {
            if (!Load(rule, argv[2], false)) {
                return 1;
            }
            std::printf("%lld\n", static_cast<long long>(rule.GetTimeStamp().ValueOr(0)));
            return 0;
        }
        if (argc != 4) {
            return Usage();
        }
        const int64_t snapshot = std::atoll(argv[2]);
        if (!Load(rule, first, true)) {
            return 1;
        }
        VelsumRestoreFiles tree;
        tree.Assign(rule.GetTargetFiles(), rule.GetRunRecord());
        if (!tree.GetDirectories().empty()) {
            tree.ChooseBelow(0, true, snapshot);
        }
        tree.ReduceList(rule.GetTargetFiles());
        rule.SetRestoreSnapshot(snapshot);
        const bool restored = rule.Restore(WithSlash(argv[3]), true, false, true);
        std::printf("restored %s\n", restored ? "yes" : "no");
        return restored ? 0 : 1;
    } catch (const FWException& error) {
        std::fprintf(stderr, "velsum_bench_restore: %s\n", error.GetText().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velsum_bench_restore: %s\n", error.what());
    }
    return 1;
}
