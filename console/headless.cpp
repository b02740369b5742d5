// Headless console backend (see headless.h).
#include "console/headless.h"

#include <cstring>
#include <deque>

#include "console/console.h"

// Stands in for screen and keyboard by feeding keys from memory and recording sounds and pauses.
// Keys wait in three places: Script is touched only when a read finds Buffer empty, Buffer holds
// keys that count as already pressed, and Delayed entries move to Buffer after a number of polls.
// Tests call HeadlessStart first, since it clears the one shared backend and installs it, then
// queue keys, run the code and read the records.
struct DelayedKeys {
    std::string Keys;
    int Polls;
};

// Polls without any key coming before a test is taken to hang.
enum { PollLimit = 5000000 };

class HeadlessBackend : public ConsoleBackend {
public:
    int Adapter = 4;
    std::deque<uint8_t> Script;
    std::deque<uint8_t> Buffer;
    std::deque<DelayedKeys> Delayed;
    std::vector<HeadlessEvent> Events;
    long Clock = 0;
    int Bells = 0;
    int Reads = 0;
    int Polls = 0;
    int IdlePolls = 0;

    void Present(bool) override {}

    int ReadKeyByte() override {
        Reads++;
        IdlePolls = 0;
        // Keys in Buffer go first. Delayed keys do not help a read: with Script and Buffer both
        // empty it throws, even if some are still due.
        if (Buffer.empty()) TakeScriptKey();
        if (Buffer.empty()) throw HeadlessOutOfKeys();
        uint8_t b = Buffer.front();
        Buffer.pop_front();
        return b;
    }

    bool KeyWaiting() override {
        Polls++;
        // Only the front entry counts down, so a later one starts counting once those before it
        // are delivered. A count of 3 delivers on the third poll; 0 and 1 both deliver on the
        // next.
        if (!Delayed.empty() && --Delayed.front().Polls <= 0) {
            for (char ch : Delayed.front().Keys) Buffer.push_back((uint8_t)ch);
            Delayed.pop_front();
        }
        // Counts the polls that found nothing since the last read; a poll that finds a key does
        // not reset it.
        if (Buffer.empty() && ++IdlePolls > PollLimit) throw HeadlessOutOfKeys();
        return !Buffer.empty();
    }

    void Sound(int hz) override { Events.push_back({'S', hz, Clock}); }
    void NoSound() override { Events.push_back({'N', 0, Clock}); }
    void Delay(int ms) override {
        // The event carries the time at which the pause begins: a 30 ms delay at time 0 is
        // recorded at 0 and leaves the clock at 30.
        Events.push_back({'D', ms, Clock});
        Clock += ms;
    }
    void Bell() override {
        Bells++;
        Events.push_back({'B', 0, Clock});
    }
    int AdapterClass() override { return Adapter; }
    void Shutdown() override {}

    // Moves one whole key (an extended key with its scan code) from the
    // script into the keyboard buffer.
    void TakeScriptKey() {
        if (Script.empty()) return;
        uint8_t b = Script.front();
        Script.pop_front();
        Buffer.push_back(b);
        if (b == 0 && !Script.empty()) {
            Buffer.push_back(Script.front());
            Script.pop_front();
        }
    }
};

static HeadlessBackend Headless;

void HeadlessStart(int adapterClass) {
    Headless.Adapter = adapterClass;
    Headless.Script.clear();
    Headless.Buffer.clear();
    Headless.Delayed.clear();
    Headless.Events.clear();
    Headless.Clock = 0;
    Headless.Bells = 0;
    Headless.Reads = 0;
    Headless.Polls = 0;
    Headless.IdlePolls = 0;
    SetConsoleBackend(&Headless);
    for (int i = 0; i < ScreenBytes; i += 2) {
        ScreenMem[i] = ' ';
        ScreenMem[i + 1] = 0x07;
    }
    TextAttr = 0x07;
    FullWindow();
    StandardCursor();
}

void HeadlessKeys(const std::string& keys) {
    for (char ch : keys) Headless.Script.push_back((uint8_t)ch);
}

void HeadlessTypeAhead(const std::string& keys) {
    for (char ch : keys) Headless.Buffer.push_back((uint8_t)ch);
}

void HeadlessKeysAfterPolls(const std::string& keys, int polls) {
    Headless.Delayed.push_back({keys, polls});
}

// Counts bytes, so an unread extended key counts as two; delayed keys are left out.
int HeadlessPendingKeys() { return (int)(Headless.Script.size() + Headless.Buffer.size()); }

std::string ExtKey(int scan) {
    // Built by count because a plain "\0" literal would give an empty string.
    std::string s(1, '\0');
    s += (char)scan;
    return s;
}

// Refers to the live list, which later events extend and a clear or restart empties.
const std::vector<HeadlessEvent>& HeadlessEvents() { return Headless.Events; }
// The clock and the read and poll counts run on.
void HeadlessClearEvents() {
    Headless.Events.clear();
    Headless.Bells = 0;
}
int HeadlessBellCount() { return Headless.Bells; }
long HeadlessClock() { return Headless.Clock; }
int HeadlessKeyReads() { return Headless.Reads; }
int HeadlessKeyPolls() { return Headless.Polls; }
