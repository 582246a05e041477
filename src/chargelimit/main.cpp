// orvel-charge-limit: sets a battery's charge thresholds for Orvel, run as root through pkexec,
// and puts the kept ones back at boot and after resume (--reapply, from the system unit).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "chargelimit/ChargeLimit.h"

namespace {

constexpr const char* kClassFolder = "/sys/class/power_supply";
constexpr const char* kStateParent = "/var/lib";
constexpr const char* kStateName = "orvel";

// /var/lib/orvel, made root's and closed to others if it is not there; -1 when it is anything
// but a folder root alone may write.
int openStateFolder() {
    const int parent = ::open(kStateParent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return -1;
    if (::mkdirat(parent, kStateName, 0755) != 0 && errno != EEXIST) {
        ::close(parent);
        return -1;
    }
    const int dir = ::openat(parent, kStateName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (dir < 0) return -1;
    struct stat info {};
    if (::fstat(dir, &info) != 0 || info.st_uid != 0 || (info.st_mode & 022) != 0) {
        ::close(dir);
        return -1;
    }
    return dir;
}

void put(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    if (::geteuid() != 0) {
        put(stderr, "orvel-charge-limit: нужны права администратора (pkexec)\n");
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int classDir = ::open(kClassFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (classDir < 0) {
        put(stderr, "orvel-charge-limit: нет /sys/class/power_supply\n");
        return 1;
    }
    const int stateDir = openStateFolder();
    std::string out, err;
    const int status = orvel::chargelimit::run(args, classDir, stateDir, out, err);
    put(stdout, out);
    if (!err.empty()) put(stderr, "orvel-charge-limit: " + err);
    ::close(classDir);
    if (stateDir >= 0) ::close(stateDir);
    return status;
}
