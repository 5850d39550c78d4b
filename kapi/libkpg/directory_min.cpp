// Installation root lookup, the least the code-page table loader needs until
// the directory functions of the library take it over.
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"

#include <cctype>
#include <string>

char *kpgDirectoryGetRoot();

namespace {

bool rootDecided = false;
std::string root;
bool rootSet = false;

// "\" becomes "/", no trailing "/" except for a bare root.
std::string normalise(std::string path) {
    for (char &c : path)
        if (c == '\\')
            c = '/';
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void decideRoot() {
    rootDecided = true;
    std::string name = "QXLENS_";
    for (const char *p = kpgProgramGetName(); p && *p; ++p)
        name += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    name += "_HOME";
    const char *value = kpgGetenv(name.c_str());
    if (value == nullptr)
        value = kpgGetenv("QXLENS_HOME");
    if (value == nullptr)
        return;
    root = normalise(value);
    rootSet = true;
    if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_DIRECTORY))
        kpgMonitorPrint(kpgModuleIndex, "Got root [%s]\n", root.c_str());
}

} // namespace

char *kpgDirectoryGetRoot() {
    if (!rootDecided)
        decideRoot();
    return rootSet ? kpgStrdup(root.c_str()) : nullptr;
}
