// Least form of the script texts: the two variants' batch and worker scripts
// and the purge script, which every configuration of these programs holds.
// The core's default batch and worker lines, the interactive, content-service
// and start-up scripts are not built yet: asking for one fails the write
// with a message saying so.
#include <cstdio>

#include "kcnf.h"
#include "kpg.h"

namespace {

// Prints the batch, worker and purge scripts from the settings in kcnf and the Tcl array main, and
// answers requests for the other kinds with an error. The caller opens and closes the stream, and
// must settle the server version code and command name beforehand. These functions carry the same
// external names as those in config/scripts.cpp, so a program can link one of the two files, not
// both.
const char *text(const char *value) { return value ? value : ""; }

const char *mainText(const char *name) { return text(kcnfMainGet(name)); }

void writeHeader(FILE *script) {
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "rem Start-up script for Quenby OA\n");
}

// The two log lines depend on summaryLines, which kcnfUseVariant sets; the home line is written in
// either case.
void writeHome(FILE *script) {
  std::fprintf(script, "set QXLENS_HOME=%s\n", text(kcnf.installRootWin));
  if (!kcnf.summaryLines) return;
  std::fprintf(script, "set RKC_SUMMARY_FILE=%s\\rksummary.log\n", text(kcnf.setupDirWin));
  std::fprintf(script, "set RKC_PROG_FILE=%s\\rkadapter.log\n", text(kcnf.setupDirWin));
}

// The value of kpgError is passed back as the result of the script function, where the writer
// takes a negative number as failure.
int notBuilt(const char *what) {
  return kpgError(KCNF_ERROR_OPEN_BATCH, 1, "The %s script is not available in this build\n", what);
}

} // namespace

int write_batch_script(FILE *script) {
  writeHeader(script);
  writeHome(script);
  std::fprintf(script, "\"%s\\bin\\%s\" -r \"%s\\%s.rcp\" %%*\n", text(kcnf.installRootWin),
               text(kcnf.commandName), text(kcnf.setupDirWin), text(kcnf.programName));
  std::fprintf(script, "set QXLENS_UTF8_ENCODING=%s\n",
               kpgGetenv("RK_DISABLE_RODOZORA_UTF8_SUPPORT") ? "FALSE" : "TRUE");
  return 0;
}

int write_worker_script(FILE *script) {
  const char *setup = text(kcnf.setupDirWin), *root = text(kcnf.installRootWin);
  writeHeader(script);
  std::fprintf(script, "echo Launching %s in worker mode\n", text(kcnf.programName));
  writeHome(script);
  // cd alone stays on the current drive, so a path such as D:\conf first gets a line "D:". Paths
  // without a drive letter skip it.
  if (setup[0] && setup[1] == ':') std::fprintf(script, "%.2s\n", setup);
  std::fprintf(script, "cd \"%s\"\n", setup);
  // Versions from 800 up start workermonitor, lower ones workerhelper. Both formats use the same
  // nine arguments in the same order and must be changed together.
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

void kcnfWritePurgeLines(FILE *script, int publish, int batch, int worker, int contentService) {
  std::fprintf(script, "@echo off\n");
  std::fprintf(script, "echo Purging log files\n");
  // Must precede the del lines, which name their files relative to the current directory.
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

// Reached through the writer when no batch writer is set; kcnfUseVariant sets one, so its programs
// do not come here.
int kcnfWriteDefaultBatch(FILE *) { return notBuilt("default batch"); }
int kcnfWriteDefaultWorker(FILE *) { return notBuilt("default worker"); }
int kcnfWriteInteractive(FILE *) { return notBuilt("interactive worker"); }
int kcnfWriteContentService(FILE *) { return notBuilt("content-service"); }
int kcnfWriteStartup(FILE *) { return notBuilt("start-up"); }
