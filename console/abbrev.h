// State abbreviation box: the pop-up table that Alt-A shows in any field.
//
// Owns the box image (composed once at start-up), the save area and the
// shown flag.
#pragma once

void BuildAbbreviationBox();
void ShowAbbreviations();
void HideAbbreviations();
bool AbbreviationsShown();
