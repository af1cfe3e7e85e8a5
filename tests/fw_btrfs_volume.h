// A btrfs file system made for a test from a loop image, with a subvolume as a desktop's /home
// is: a file there shows its subvolume's device to stat, while the kernel's lock table names it
// by the file system's device. Made only by root, where a loop device and mkfs.btrfs can be had;
// else Why says why not, in one line.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fw_temp_tree.h"

class BtrfsVolume {
public:
    BtrfsVolume() {
        if (::geteuid() != 0) {
            why_ = "a loop image is mounted by root only";
            return;
        }
        if (std::system("command -v mkfs.btrfs >/dev/null 2>&1") != 0) {
            why_ = "no mkfs.btrfs (btrfs-progs)";
            return;
        }
        std::string pattern = ::testing::TempDir() + "velsum-btrfs-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            why_ = "no folder for the image";
            return;
        }
        base_ = pattern;
        const std::string image = base_ + "/image";
        mount_ = base_ + "/mnt";
        // A loop mount is detached from its device when it is unmounted.
        const std::string make = "truncate -s 256M '" + image + "' && mkfs.btrfs -q '" + image +
                                 "' >/dev/null 2>&1 && mkdir '" + mount_ + "' && mount -o loop '" + image +
                                 "' '" + mount_ + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            why_ = "no btrfs loop image could be mounted (no loop device?)";
            return;
        }
        mounted_ = true;
        subvolume_ = mount_ + "/home/";
        const std::string create = "btrfs subvolume create '" + mount_ + "/home' >/dev/null 2>&1";
        if (std::system(create.c_str()) != 0) {
            why_ = "no btrfs subvolume could be made";
            return;
        }
        // Other accounts reach what the tests make there.
        for (const std::string& folder : {base_, mount_, subvolume_}) {
            ::chmod(folder.c_str(), 0755);
        }
        ready_ = true;
    }
    BtrfsVolume(const BtrfsVolume&) = delete;
    BtrfsVolume& operator=(const BtrfsVolume&) = delete;
    ~BtrfsVolume() {
        if (mounted_) {
            const std::string unmount = "umount '" + mount_ + "' 2>/dev/null || umount -l '" + mount_ + "'";
            EXPECT_EQ(std::system(unmount.c_str()), 0) << mount_;
        }
        if (!base_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(base_, ignored);
        }
    }

    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    // The subvolume, with its trailing "/".
    const std::string& Subvolume() const { return subvolume_; }

private:
    std::string base_;
    std::string mount_;
    std::string subvolume_;
    std::string why_;
    bool mounted_ = false;
    bool ready_ = false;
};

// Temporary trees made while it lives are made in folder (with its trailing "/").
class TempTreesIn : public ScopedVariable {
public:
    explicit TempTreesIn(const std::string& folder) : ScopedVariable("TEST_TMPDIR", folder) {}
};
