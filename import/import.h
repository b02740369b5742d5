// GEDCOM import: a GEDCOM file added to the data set of a directory.
#pragma once

void RunImport();
