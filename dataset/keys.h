// Key construction: the encodings of the data set's index keys (packed
// names, cemetery keys, Soundex keys, text hashes, location keys).
#pragma once

#include <cstdint>
#include <string>

#include "engine/indexfile.h"

std::string PackKey(const std::string& text);
std::string NameKey(const std::string& name);
std::string CemeteryKey(const std::string& cemeteryName);
std::string SoundexCode(const std::string& surname);
std::string SoundexKey(const std::string& name);
std::string TextHash(const std::string& text, bool countyForm);
std::string LocationKey(const std::string& state, int32_t countyRef, int32_t personRef);
// Records a role in the data set's Location.IX#.
void AddLocationRole(const std::string& state, int32_t countyRef, int32_t personRef, int32_t role);
// The same on a given Location.IX# index.
void AddLocationRoleIn(IndexFile& ix, const std::string& state, int32_t countyRef, int32_t personRef,
                       int32_t role);
