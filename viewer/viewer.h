// GEDCOM viewer: pages through any text file by line number.
#pragma once

void ViewGedcomFile();
