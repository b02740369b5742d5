// Test helper: a console backend that hands every call to another one (the
// headless console), so that a test's watcher overrides only the call it
// looks at.
//
//     class KeyWatcher : public ForwardingBackend {
//         int ReadKeyByte() override { Seen++; return Inner->ReadKeyByte(); }
//     };
//     watcher.Inner = GetConsoleBackend();
//     SetConsoleBackend(&watcher);
#pragma once

#include "console/console.h"

class ForwardingBackend : public ConsoleBackend {
public:
    ConsoleBackend* Inner = nullptr;

    void Present(bool force) override { Inner->Present(force); }
    int ReadKeyByte() override { return Inner->ReadKeyByte(); }
    bool KeyWaiting() override { return Inner->KeyWaiting(); }
    void Sound(int hz) override { Inner->Sound(hz); }
    void NoSound() override { Inner->NoSound(); }
    void Delay(int ms) override { Inner->Delay(ms); }
    void Bell() override { Inner->Bell(); }
    int AdapterClass() override { return Inner->AdapterClass(); }
    void Shutdown() override { Inner->Shutdown(); }
};
