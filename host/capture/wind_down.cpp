#include "host/capture/wind_down.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/session/signals.h"

namespace host::wind_down {

namespace {

// Fixed storage the handler reads without locks: pids in lock-free atomics, paths in buffers
// that are emptied before they are changed.
constexpr int kChildren = 32;
std::atomic<pid_t> children[kChildren];
constexpr size_t kPath = 4096;
char folder[kPath];
char partial[kPath];
std::atomic<bool> folderSet{false}, partialSet{false};

void SetPath(char* buffer, std::atomic<bool>& set, const char* path) {
    set = false;
    if (!path || std::strlen(path) >= kPath) return;
    std::strcpy(buffer, path);
    set = true;
}

// Every file in the folder, then the folder: getdents64 and unlinkat, which a handler may call.
void RemoveFolder(const char* path) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                unlinkat(dir, name, 0);
            }
            at += length;
        }
    }
    close(dir);
    rmdir(path);
}

}  // namespace

void AddChild(pid_t pid) {
    for (auto& slot : children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
}

void RemoveChild(pid_t pid) {
    for (auto& slot : children) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

void SetFolder(const char* path) {
    SetPath(folder, folderSet, path);
}

void SetPartial(const char* path) {
    SetPath(partial, partialSet, path);
}

void CleanUpNow() {
    // The encoders first, so that none writes into the folder while it goes.
    for (auto& slot : children) {
        const pid_t pid = slot.load();
        if (pid > 0) kill(pid, SIGKILL);
    }
    for (auto& slot : children) {
        const pid_t pid = slot.exchange(0);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    if (partialSet) unlink(partial);
    if (folderSet) RemoveFolder(folder);
}

void Arm() {
    StopSignals::SetRestoreHook(CleanUpNow);
}

void Disarm() {
    StopSignals::SetRestoreHook(nullptr);
}

}  // namespace host::wind_down
