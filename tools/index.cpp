// vorn-index: looks into and changes a B-tree index file from the shell.
//
//   vorn-index dump FILE KEYLEN dup|nodup
//       prints every entry in key order as "HEXKEY DATAREF" (key bytes in
//       upper-case hex, the data reference in decimal).
//   vorn-index apply FILE KEYLEN dup|nodup
//       creates the file when it is missing, then reads lines
//       "add HEXKEY DATAREF" and "del HEXKEY DATAREF" from standard input,
//       runs each through AddKey or DeleteKey and prints its OperationOk as
//       1 or 0, one line each; the index is closed at the end.
//
// An empty key is written as nothing ("add  5").  A bad line is reported on
// stderr; the index is closed with the lines before it applied, and the
// tool ends with exit code 2.  An engine error ends it with the engine's
// report on stderr and the error number (modulo 256) as exit code.  The
// tool runs on the headless console: nothing is drawn on the terminal.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "console/headless.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"

static const char* const Usage =
    "usage: vorn-index dump FILE KEYLEN dup|nodup\n"
    "       vorn-index apply FILE KEYLEN dup|nodup   (lines \"add HEXKEY REF\" / \"del HEXKEY REF\" on stdin)\n";

static std::string Hex(const std::string& key) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : key) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

static int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

static bool ParseHex(const std::string& text, std::string& key) {
    if (text.size() % 2 != 0) return false;
    key.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        key += (char)(hi * 16 + lo);
    }
    return true;
}

static bool ParseRef(const std::string& text, int32_t& ref) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    ref = (int32_t)v;
    return true;
}

// Splits at single spaces, so that an empty field (an empty key) stays.
static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t sp = line.find(' ', start);
        fields.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    return fields;
}

// The engine keeps 66 characters of a name: the tool works in the file's
// directory and hands the engine the bare name.
static bool EnterFileDirectory(const std::string& path, std::string& name) {
    size_t slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) {
        std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "vorn-index: cannot enter the directory %s\n", dir.c_str());
            return false;
        }
    }
    if (name.empty() || name.size() > 66) {
        std::fprintf(stderr, "vorn-index: the file name must have 1 to 66 characters: %s\n", name.c_str());
        return false;
    }
    return true;
}

static int Dump(IndexFile& ix) {
    int32_t ref = 0;
    std::string key;
    ClearKey(ix);
    for (;;) {
        NextKey(ix, ref, key);
        if (!OperationOk) break;
        std::printf("%s %d\n", Hex(key).c_str(), ref);
    }
    CloseIndex(ix);
    return 0;
}

static int Apply(IndexFile& ix) {
    std::string line;
    long number = 0;
    while (std::getline(std::cin, line)) {
        number++;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> f = Fields(line);
        std::string key;
        int32_t ref = 0;
        const char* problem = nullptr;
        if (f.size() != 3 || (f[0] != "add" && f[0] != "del")) problem = "expected \"add HEXKEY REF\" or \"del HEXKEY REF\"";
        else if (!ParseHex(f[1], key)) problem = "the key is not an even number of hex digits";
        else if (!ParseRef(f[2], ref)) problem = "the data reference is not a 32-bit decimal number";
        if (problem != nullptr) {
            std::fflush(stdout);
            std::fprintf(stderr, "vorn-index: line %ld: %s: %s\n", number, problem, line.c_str());
            CloseIndex(ix);
            return 2;
        }
        if (f[0] == "add") AddKey(ix, ref, key);
        else DeleteKey(ix, ref, key);
        std::fputs(OperationOk ? "1\n" : "0\n", stdout);
    }
    CloseIndex(ix);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::string command = argv[1];
    std::string mode = argv[4];
    char* end = nullptr;
    long keyLength = std::strtol(argv[3], &end, 10);
    if ((command != "dump" && command != "apply") || *end != '\0' || keyLength < 1 ||
        keyLength > MaxKeyLength || (mode != "dup" && mode != "nodup")) {
        std::fputs(Usage, stderr);
        std::fprintf(stderr, "KEYLEN is 1 to %d\n", (int)MaxKeyLength);
        return 2;
    }
    bool dup = mode == "dup";
    std::string name;
    if (!EnterFileDirectory(argv[2], name)) return 1;

    HeadlessStart(4);
    InitEngine();
    IndexFile ix;
    OpenIndex(ix, name, (int)keyLength, dup);
    if (!OperationOk) {
        if (command == "apply" && IoStatus == 2) {
            MakeIndex(ix, name, (int)keyLength, dup);
        } else {
            std::fprintf(stderr, "vorn-index: cannot open %s (error %d)\n", argv[2], IoStatus);
            return 1;
        }
    }
    return command == "dump" ? Dump(ix) : Apply(ix);
}
