// Stage, progress and time-out messages: each speaks the child protocol in
// kvconvert mode, the worker protocol in worker mode and prints otherwise.
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"

// Reports stages, progress and questions to whoever runs the program, choosing the form by run
// mode: 2 sends codes led by the byte 1, 3 sends "$TIME$" lines, others print. The time-out
// setters fill the shared times, kvconStageStart derives the tick interval from them in worker
// mode, and the progress calls send when half an interval has passed. An interval of 0 silences
// progress, so time-outs must be set before it can show.
ikvconTimeouts ikvconTime;
// Holds the server kind and protocol version that choose message forms here, and the name of the
// current output file.
ikvconProtocol ikvconProto;

namespace {

// Longer formatted texts are cut to 1023 characters, as the terminator takes one.
enum { kTextSize = 1024 };

// spinnerChar indexes this and the smiley set with 0 to 3, so both need four characters.
const char kSpinner[] = "|/-\\";
const char kSmiley[] = "|(|)";

// A stored time of 0 counts as due at once, which holds only because ikvconTickNow never returns
// 0.
bool due(int64_t when) { return when == 0 || ikvconTickNow() >= when; }

// The clock runs in milliseconds, so an interval of 60 seconds gives a time 30000 ahead, half the
// interval. Widening before the multiplication keeps large intervals from overflowing.
int64_t halfIntervalsFromNow(int interval) {
  return ikvconTickNow() + static_cast<int64_t>(interval) * 500;
}

void sendTick() { ikvconSendWorker("$TIME$ %d", ikvconTime.tickInterval); }

// Tells a server of kind 1 about a long time-out only when it differs from the one last announced,
// so setting the same times again sends nothing.
void announceLongToHelper() {
  if (ikvconProto.serverKind != 1 || ikvconTime.longTime == ikvconTime.announcedLong) return;
  ikvconTime.announcedLong = ikvconTime.longTime;
  char line[64];
  std::snprintf(line, sizeof line, "$HELPER$ TIMEOUT %d\n", ikvconTime.longTime);
  ikvconSend(line);
}

// Sets the times as a group: if either is 0 or less both become 0, which also turns ticks off.
// With 60 and 3600 the double short time is 120 and the tick interval 60.
void setTimes(int shortTime, int longTime) {
  if (shortTime <= 0 || longTime <= 0) shortTime = longTime = 0;
  ikvconTime.shortTime = shortTime;
  // A recipe's time-out near the int limit saturates instead of wrapping.
  ikvconTime.doubleShort = shortTime > INT_MAX / 2 ? INT_MAX : 2 * shortTime;
  ikvconTime.longTime = longTime;
  ikvconTime.tickInterval = shortTime;
}

// Steps before it reads, so the -1 set at the start of a stage makes the first character the one
// at index 0.
char spinnerChar() {
  if (++ikvconTime.spinner > 3) ikvconTime.spinner = 0;
  return (ikvconSet.smiley ? kSmiley : kSpinner)[ikvconTime.spinner];
}

} // namespace

// Uses the monotonic clock, so a change of the system time neither delays nor hurries the ticks.
int64_t ikvconTickNow(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Never 0, which stands for "due at once".
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

void ikvconSendWorker(const char *format, ...) {
  // Two spare bytes: a text of 1023 characters still has room for the line feed and a new
  // terminator.
  char text[kTextSize + 2];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, kTextSize, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = std::strlen(text);
  // From protocol version 800 on messages end in a line feed; one is added only where the text
  // lacks it.
  if (ikvconProto.version >= 800 && (length == 0 || text[length - 1] != '\n')) {
    text[length++] = '\n';
    text[length] = '\0';
  }
  kvconChildWrite(text, static_cast<int>(length));
}

// A child-protocol code with its text: the text is sent whole, so the line
// feed that ends the message is never cut off.
void ikvconSendCode(char code, const char *text) {
  std::string message = std::string("\x01") + code + (text ? text : "") + "\n";
  kvconChildWrite(message.data(), static_cast<int>(message.size()));
}

// Does nothing unless the server is of kind 1 or 2.
void ikvconServerSend(const char *text) {
  if (ikvconProto.serverKind == 1 || ikvconProto.serverKind == 2) ikvconSend(text);
}

// Returns -1 when there is no such server, no text or no communication, and 0 once the text was
// handed on. A negative length means a text that ends in a null byte.
int kvconServerWrite(int length, const char *text) {
  if (ikvconProto.serverKind != 1 && ikvconProto.serverKind != 2) return -1;
  if (!text || ikvconSet.comms == 0) return -1;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  kvconChildWrite(text, length);
  return 0;
}

int kvconGetServerKind(void) { return ikvconProto.serverKind; }
void kvconSetServerKind(int kind) { ikvconProto.serverKind = kind; }
int kvconGetProtocolVersion(void) { return ikvconProto.version; }

// Announces a stage and its interval to the server; 0 sends nothing and stops ticks for the stage.
// The first tick is put off by half the interval, since the announcement itself has just been
// sent.
void ikvconStageAnnounce(int interval, const char *name) {
  ikvconTime.tickInterval = interval;
  if (interval == 0) return;
  ikvconSendWorker("$TIME$ %d %s", interval, name);
  ikvconTime.nextTick = halfIntervalsFromNow(interval);
}

void kvconStageStart(int kind, const char *name) {
  if (!name) name = "";
  // -1 stands for no percentage yet, so ticks show the bare spinner until kvconProgressPercent
  // stores one.
  ikvconTime.lastPercent = -1;
  ikvconTime.spinner = -1;
  if (ikvconSet.runMode == 2) {
    // The small 's' is sent only for stages of kind 1 and from protocol version 800 on; otherwise
    // the code is 'S'.
    bool small = ikvconProto.version >= 800 && kind == 1;
    ikvconSendCode(small ? 's' : 'S', name);
  } else if (ikvconSet.runMode == 3) {
    // Kind 1 takes the short time, 2 the long, 3 twice the short; other kinds get 0 and thus no
    // ticks.
    int interval = kind == 1   ? ikvconTime.shortTime
                   : kind == 2 ? ikvconTime.longTime
                   : kind == 3 ? ikvconTime.doubleShort
                               : 0;
    ikvconStageAnnounce(interval, name);
  }
  kpgPrintStamped("%s : ", name);
}

void kvconStageComplete(void) {
  // The code stands in a literal of its own because C is a hex digit: "\x01C" would be read as one
  // escape. The same holds for A and F below.
  if (ikvconSet.runMode == 2)
    ikvconSend(
        "\x01"
        "C\n");
  else if (ikvconSet.runMode == 3)
    kvconProgressTick();
  kpgPrint("COMPLETE\n");
}

// May be called as often as the work allows: it returns at once until the next tick is due.
void kvconProgressTick(void) {
  if (ikvconTime.tickInterval == 0 || !due(ikvconTime.nextTick)) return;
  if (ikvconSet.runMode == 2)
    ikvconSend(
        "\x01"
        "A\n");
  else if (ikvconSet.runMode == 3)
    sendTick();
  else {
    // Leaves before the next time is set, so a spinner shows at once when the console is turned
    // on.
    if (kpgMessage.console == 0) return;
    char c = spinnerChar();
    bool smiley = ikvconSet.smiley != 0;
    if (ikvconTime.lastPercent < 0)
      kpgPrintStatus(smiley ? ":-%c" : "%c", c);
    else
      kpgPrintStatus(smiley ? "%d%% :-%c" : "%d%% %c", ikvconTime.lastPercent, c);
  }
  ikvconTime.nextTick = halfIntervalsFromNow(ikvconTime.tickInterval);
}

// Has its own due time, so percentages and plain ticks do not hold each other back. Nothing is
// sent for a total of 0 or for an unchanged percentage.
void kvconProgressPercent(unsigned done, unsigned total) {
  if (ikvconTime.tickInterval == 0 || !due(ikvconTime.nextPercent) || total == 0) return;
  bool driven = ikvconSet.runMode == 2 || ikvconSet.runMode == 3;
  if (!driven && kpgMessage.console == 0) return;
  // 50 of 200 gives 25. The product is formed in 64 bits, as 32 would overflow once done passes
  // 42949672.
  int percent = static_cast<int>(static_cast<unsigned long long>(done) * 100 / total);
  if (percent == ikvconTime.lastPercent) return;
  if (ikvconSet.runMode == 2) {
    char line[16];
    std::snprintf(line, sizeof line, "\x01P%3d\n", percent);
    ikvconSend(line);
  } else if (ikvconSet.runMode == 3)
    sendTick();
  else
    kpgPrintStatus("%d%%", percent);
  ikvconTime.lastPercent = percent;
  ikvconTime.nextPercent = halfIntervalsFromNow(ikvconTime.tickInterval);
}

// The recipe's adapter node overrides the defaults, with separate keys for a server of kind 1;
// without a recipe or node the defaults stand.
void kvconSetTimeouts(krcpFile *recipe) {
  kregNode *adapter = recipe ? recipe->adapterNode : nullptr;
  bool helper = ikvconProto.serverKind == 1;
  int longTime = helper ? 3600 : 0, shortTime = helper ? 60 : 0;
  if (adapter) {
    longTime = krcpNodeGetInt(adapter, helper ? "timeoutLongHelper" : "timeoutLong", longTime);
    shortTime = krcpNodeGetInt(adapter, helper ? "timeoutShortHelper" : "timeoutShort", shortTime);
  }
  setTimes(shortTime, longTime);
  announceLongToHelper();
}

// Sets the same defaults without a recipe. The server kind must be known by now, since it decides
// between 60 and 3600 and no time-outs.
void kvconSetServerTimeouts(void) {
  bool helper = ikvconProto.serverKind == 1;
  setTimes(helper ? 60 : 0, helper ? 3600 : 0);
  announceLongToHelper();
}

void kvconSetChildTimeouts(int shortTime, int longTime) {
  // One unusable value clears every time, which turns progress off.
  if (shortTime <= 0 || longTime <= 0) {
    ikvconTime.shortTime = ikvconTime.doubleShort = ikvconTime.longTime = ikvconTime.tickInterval =
        0;
    return;
  }
  ikvconTime.shortTime = shortTime;
  ikvconTime.longTime = longTime;
  ikvconTime.tickInterval = shortTime;
}

int kvconGetTimeoutLong(void) { return ikvconTime.longTime; }
int kvconGetTimeoutShort(void) { return ikvconTime.shortTime; }
int kvconGetTimeoutDoubleShort(void) { return ikvconTime.doubleShort; }
int kvconGetTickInterval(void) { return ikvconTime.tickInterval; }

void kvconPrintInfo(const char *format, ...) {
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (ikvconSet.runMode == 2) {
    char line[kTextSize + 3];
    // The buffer has three bytes more than the text, enough for the two leading characters. No
    // line feed is added, so the caller's text must bring it.
    std::snprintf(line, sizeof line, "\x01I%s", n < 0 ? "" : text);
    ikvconSend(n < 0 ? "\x01" : line);
    return;
  }
  if (n >= 0) kpgPrintStamped("%s", text);
}

// The first name is kept and announced; later ones are ignored until a null name clears it.
void kvconSetOutputFile(const char *name) {
  if (!name) {
    std::free(ikvconProto.outputFile);
    ikvconProto.outputFile = nullptr;
    return;
  }
  if (ikvconProto.outputFile) return;
  ikvconProto.outputFile = kpgStrdup(name);
  if (ikvconSet.runMode == 2) {
    ikvconSendCode('O', name);
  } else {
    kvconPrintInfo("Output file: %s\n", name);
  }
}

const char *kvconGetOutputFile(void) { return ikvconProto.outputFile; }

static int readAnswerKey() {
  std::fflush(stdout);
  int c = std::getchar();
  // Raises capitals to small letters: 'Y' is 89 and becomes 121, 'y'. End of input is passed
  // through unchanged.
  if (c != EOF && c <= 96) c += 32;
  return c;
}

// Returns 1 for yes, 2 for quit and 0 for any other key or the end of input. With 90 kept and 10
// flipped the question speaks of 100 triangles.
int kvconPromptFlip(int kept, int flipped) {
  char text[kTextSize];
  std::snprintf(text, sizeof text, "\nSection with %d triangles, %d flipped. Flip (y/n/q) ? %s",
                kept + flipped, flipped,
                ikvconSet.runMode == 2 ? "\x01"
                                         "F\n"
                                       : "");
  kvconChildWrite(text, static_cast<int>(std::strlen(text)));
  int c = readAnswerKey();
  return c == 'y' ? 1 : c == 'q' ? 2 : 0;
}

// Returns 1 to quit and 0 to go on. In kvconvert mode the text is not sent, and input is read
// until a 'q' or 'c' comes; the end of input means go on.
int kvconPromptQuit(const char *format, ...) {
  if (ikvconSet.runMode == 2) {
    ikvconSend("\x01Q\n");
    for (int c; (c = std::getchar()) != EOF;) {
      if (c == 'q') return 1;
      if (c == 'c') return 0;
    }
    return 0;
  }
  char text[kTextSize] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  std::printf("\n'q' to quit%s, Enter to continue : ", text);
  std::fflush(stdout);
  int c = std::getchar();
  return c == 'q' || c == 'Q';
}
