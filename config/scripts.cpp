// The text of the start-up and worker scripts of a configuration directory:
// the core's default batch and worker lines, the two variants' writers, the
// interactive worker-daemon, content-service, purge and start-up scripts, and
// the lines several of them share. The writer checks every value these lines
// take before a file is opened (kcnfCheckScriptValue).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kcnf.h"
#include "kpg.h"

namespace {

// Turns the settings held in kcnf and in the Tcl array main into the lines of Windows command
// scripts. The writers print to a stream that their caller opened and will close, and leave stream
// errors for that caller to detect. They read kcnf as it stands, so the server version code,
// command name, HXBR fields and adapter platform must be settled before a script is written. A
// missing setting is turned into empty text first, because a null given to a %s conversion is
// undefined.
const char *text(const char *value) { return value ? value : ""; }

// An element of main that is unset, or a missing interpreter, comes back as null and is printed as
// nothing. The text belongs to Tcl and must not be freed or kept past a change of the variable.
const char *mainText(const char *name) { return text(kcnfMainGet(name)); }

void writeHeader(FILE *script) {
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "rem Start-up script for Quenby OA\n");
}

void writeHome(FILE *script) {
  std::fprintf(script, "set QXLENS_HOME=%s\n", text(kcnf.installRootWin));
  if (!kcnf.summaryLines) return;
  std::fprintf(script, "set RKC_SUMMARY_FILE=%s\\rksummary.log\n", text(kcnf.setupDirWin));
  std::fprintf(script, "set RKC_PROG_FILE=%s\\rkadapter.log\n", text(kcnf.setupDirWin));
}

// useAlias counts by being set, whatever its text, so "0" still asks for the alias; kcnfMainUnset
// turns it off. The alias itself must also be non-empty, or -DA would be written without a value.
bool aliasWanted() {
  const char *alias = kcnfMainGet("workerAlias");
  return alias && *alias && kcnfMainGet("useAlias");
}

} // namespace

// Code page 65001 is UTF-8. The line has to come before the lines that hold paths, so that cmd
// reads their non-ASCII bytes correctly; a purely ASCII pair of directories needs no switch.
void kcnfWriteCodePage(FILE *script) {
  // configDir is set while kcnfConfigWrite runs; at other times the backslash form of the
  // directory serves for the test.
  const char *setup = kcnf.configDir ? kcnf.configDir : kcnf.setupDirWin;
  if (kcnfHasNonAscii(setup) || kcnfHasNonAscii(kcnf.installRoot))
    std::fprintf(script, "chcp 65001\n");
}

void kcnfWriteHXBREnv(FILE *script) {
  if (!kcnf.hxbrInUse) return;
  const char *setup = text(kcnf.setupDirWin);
  // The path text is passed as an argument, not put in the format, so its percent signs reach the
  // script unchanged and cmd expands %path% at run time. With a dll directory of C:\hx\bin the
  // line reads "set path=%path%;C:\hx\bin".
  std::fprintf(script,
               "set ZMB_XBR_HOME=%s\nset ZMB_WF_ROOT=%s\\.wf\nset ZMB_WLD_ROOT=%s\\.ws\nset "
               "ZMB_XBR_STARTUP_DIR=%s\\run\n%s%s\n",
               text(kcnf.hxbrHome), setup, setup, setup, "set path=%path%;", text(kcnf.hxbrDllDir));
}

void kcnfSetInteractiveProgram(const char *program) {
  // Null clears the name, and an empty name means that the writer makes no interactive script. A
  // name longer than the field is cut to fit.
  std::snprintf(kcnf.interactiveProgram, sizeof kcnf.interactiveProgram, "%s", text(program));
}

// There is no Windows service control manager to ask on this platform: the
// service is never found and the defaults stand, as they do on Windows when
// the service is not installed.
char *kcnfWorkerDaemonPort(void) {
  // Besides returning the port, the call fills serviceWord, so it must run before anything prints
  // that word. The caller frees the returned text.
  std::snprintf(kcnf.serviceWord, sizeof kcnf.serviceWord, "ZMB");
  char *port = static_cast<char *>(kpgCalloc(10, 1));
  std::snprintf(port, 10, "601");
  return port;
}

int kcnfWriteDefaultBatch(FILE *script) {
  std::fprintf(script, "@echo off\n");
  kcnfWriteCodePage(script);
  kcnfWriteHXBREnv(script);
  // %%* prints as %*, which hands the arguments of the script on to the command. The writer comes
  // here when no variant has set its own batch writer.
  std::fprintf(script, "\"%s\\bin\\%s\" -r \"%s\\%s.rcp\" %%*\n", text(kcnf.installRootWin),
               text(kcnf.commandName), text(kcnf.setupDirWin), text(kcnf.programName));
  return 0;
}

int kcnfWriteDefaultWorker(FILE *script) {
  const char *root = text(kcnf.installRootWin), *setup = text(kcnf.setupDirWin);
  const char *command = text(kcnf.commandName), *program = text(kcnf.programName);
  const char *type = text(kcnf.workerType), *host = mainText("serverHost");
  const char *port = mainText("serverPort"), *alias = mainText("workerAlias");
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "echo Launching %s in worker mode\n", program);
  kcnfWriteCodePage(script);
  std::fprintf(script, "cd /D \"%s\"\n", setup);
  kcnfWriteHXBREnv(script);
  // 700 stands for "7.x" and for labels not in the version table. It selects workerhelper; the
  // other codes select workermonitor, and each choice has one form with -DA and one without.
  bool helper = kcnf.serverVersionCode == 700;
  if (helper && aliasWanted())
    std::fprintf(script,
                 "\"%s\\bin\\workerhelper\" \"%s\\bin\\%s\" -vc -vn worker -DA %s -vt -r "
                 "\"%s\\%s.rcp\" -EW %s -CS%s %s %%*\n",
                 root, root, command, alias, setup, program, type, host, port);
  else if (helper)
    std::fprintf(script,
                 "\"%s\\bin\\workerhelper\" \"%s\\bin\\%s\" -vc -vn worker -vt -r \"%s\\%s.rcp\" "
                 "-EW %s -CS%s %s %%*\n",
                 root, root, command, setup, program, type, host, port);
  else if (aliasWanted())
    std::fprintf(script,
                 "\"%s\\bin\\workermonitor\" -UH -s \"%s\\bin\\%s\" -DA %s -vt -r \"%s\\%s.rcp\" "
                 "-EW %s -CS%s %s %%*\n",
                 root, root, command, alias, setup, program, type, host, port);
  else
    std::fprintf(script,
                 "\"%s\\bin\\workermonitor\" -UH -s \"%s\\bin\\%s\" -vt -r \"%s\\%s.rcp\" -EW %s "
                 "-CS%s %s %%*\n",
                 root, root, command, setup, program, type, host, port);
  return 0;
}

int write_batch_script(FILE *script) {
  writeHeader(script);
  writeHome(script);
  std::fprintf(script, "\"%s\\bin\\%s\" -r \"%s\\%s.rcp\" %%*\n", text(kcnf.installRootWin),
               text(kcnf.commandName), text(kcnf.setupDirWin), text(kcnf.programName));
  // The environment of the configuration program decides here, once, and the answer is fixed in
  // the script. kcnfUseVariant tests the same variable for its own text mode.
  std::fprintf(script, "set QXLENS_UTF8_ENCODING=%s\n",
               kpgGetenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT") ? "FALSE" : "TRUE");
  return 0;
}

int write_worker_script(FILE *script) {
  const char *setup = text(kcnf.setupDirWin), *root = text(kcnf.installRootWin);
  writeHeader(script);
  std::fprintf(script, "echo Launching %s in worker mode\n", text(kcnf.programName));
  writeHome(script);
  // A plain cd does not change the current drive, so the drive gets a line of its own: D:\conf
  // gives "D:" first. A path without a drive letter gives no such line. Testing setup[0] first
  // keeps the read of setup[1] inside the string.
  if (setup[0] && setup[1] == ':') std::fprintf(script, "%.2s\n", setup);
  std::fprintf(script, "cd \"%s\"\n", setup);
  // Both formats take the same nine texts in the same order, so one call serves both; a change to
  // one must keep them matched. The host is joined to its switch: host srv and port 1666 give
  // "-CSsrv 1666".
  const char *format =
      kcnf.serverVersionCode >= 800
          ? "\"%s\\%s\\obj\\workermonitor\" -UH -s \"%s\\bin\\%s\" -vt -r \"%s\\%s.rcp\" -EW %s "
            "-CS%s %s %%*\n"
          : "\"%s\\%s\\obj\\workerhelper\" \"%s\\bin\\%s\" -vc -vn worker -vt -r \"%s\\%s.rcp\" "
            "-EW %s -CS%s %s %%*\n";
  std::fprintf(script, format, root, text(kcnf.platformDir), root, text(kcnf.commandName), setup,
               text(kcnf.programName), text(kcnf.workerType), mainText("serverHost"),
               mainText("serverPort"));
  return 0;
}

int kcnfWriteInteractive(FILE *script) {
  // Called first because it also sets the serviceWord printed below.
  char *port = kcnfWorkerDaemonPort();
  std::fprintf(script, "@echo off\n");
  std::fprintf(script,
               "echo Launching in interactive mode from %s Worker Daemon service configured at "
               "port %s\n",
               kcnf.serviceWord, port);
  kcnfWriteCodePage(script);
  std::fprintf(script, "\"%s\\%s\\obj\\workerdaemon\" -i -e \"%s\" %s%%*\n",
               text(kcnf.installRootWin), text(kcnf.platformDir), kcnf.interactiveProgram, port);
  std::free(port);
  return 0;
}

int kcnfWriteContentService(FILE *script) {
  const char *root = text(kcnf.installRootWin), *setup = text(kcnf.setupDirWin);
  const char *platform = text(kcnf.platformDir), *program = text(kcnf.programName);
  // The writer has already refused a port that is empty, not all digits or longer than five
  // digits, so atoi stays within range here.
  int port = std::atoi(text(kcnf.optionValues[KCNF_OPT_WF_PORT]));
  char *temp = kpgDirectoryGetTemp();
  std::string dir = text(temp);
  std::free(temp);
  kpgFileNameToBackslash(dir.data());
  // The temporary directory becomes known here and is not among the values the writer checks
  // beforehand. Refusing it before the first line leaves the opened file empty rather than half
  // written.
  if (kcnfCheckScriptValue("temporary directory", dir.c_str()) != 0) return -1;
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "echo Launching %s in PictorialFeedService mode\n", program);
  kcnfWriteCodePage(script);
  std::fprintf(script, "set ZMB_WF_ROOT=%s\\.wf\n", dir.c_str());
  std::fprintf(script, "set ZMB_WLD_ROOT=%s\\.wld\n", dir.c_str());
  std::fprintf(script, "set QXLENS_HOME=%s\n", root);
  std::fprintf(script, "set VRUND_AUTH_MODE=VRUND_AUTH_MODE_CLOUD_WORKER\n");
  std::fprintf(script, "cd /D \"%s\"\n", setup);
  // This worker type, compared without regard to case, also gets -su with the start-up script,
  // whose name is the adapter prefix followed by startup.bat. The rest of the two lines is the
  // same.
  if (kpgStricmp(text(kcnf.workerType), "TARV") == 0)
    std::fprintf(script,
                 "\"%s\\%s\\obj\\workerhelper\" \"%s\\%s\\obj\\%s\" -CL %d -TI 300 -vc -vn "
                 "\"%s/worker\" -vt -r \"%s/%s.rcp\" -su \"%s\\%sstartup.bat\" -EW %s %%*\n",
                 root, platform, root, kcnf.adapterPlatform, text(kcnf.commandName), port, setup,
                 setup, program, setup, text(kcnf.adapterPrefix), text(kcnf.workerType));
  else
    std::fprintf(script,
                 "\"%s\\%s\\obj\\workerhelper\" \"%s\\%s\\obj\\%s\" -CL %d -TI 300 -vc -vn "
                 "\"%s/worker\" -vt -r \"%s/%s.rcp\" -EW %s %%*\n",
                 root, platform, root, kcnf.adapterPlatform, text(kcnf.commandName), port, setup,
                 setup, program, text(kcnf.workerType));
  return 0;
}

void kcnfWritePurgeLines(FILE *script, int publish, int batch, int worker, int contentService) {
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "echo Purging log files\n");
  // The change of directory must come first, since the del lines below name files without a path.
  std::fprintf(script, "cd /D \"%s\"\n", text(kcnf.setupDirWin));
  if (publish) std::fprintf(script, "del publish_*.log\n");
  if (batch) std::fprintf(script, "del batch_*.log\n");
  if (worker) {
    if (kcnf.serverVersionCode >= 800) std::fprintf(script, "del monitor_*.log\n");
    std::fprintf(script, "del helper_*.log\n");
    std::fprintf(script, "del worker_*.log\n");
  }
  if (contentService) {
    std::fprintf(script, "del helper_*.log\n");
    std::fprintf(script, "del worker_*.log\n");
  }
}

int kcnfWriteStartup(FILE *script) {
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "echo deleting .wf folder\n");
  // Without this test an unset variable would leave rmdir with no directory to remove. The doubled
  // percent signs print as single ones, so the variable is read when the script runs, not when it
  // is written.
  std::fprintf(script, "if \"%%ZMB_WF_ROOT%%\"==\"\" goto startup_err\n");
  std::fprintf(script, "rmdir %%ZMB_WF_ROOT%% /s /q\n");
  std::fprintf(script, "goto :startup_exit\n");
  std::fprintf(script, ":startup_err\n");
  std::fprintf(script, "echo Environment variable ZMB_WF_ROOT not set\n");
  std::fprintf(script, ":startup_exit\n");
  return 0;
}
