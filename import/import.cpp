#include "import/import.h"

// The import of GEDCOM files into a data set is not built yet; the menu
// entry returns to the menu at once.
void RunImport() {}
