// The run operations that the export-file and record-handler work builds. Until each is built it
// answers 0 through NotBuiltYet; the work that builds the last of them removes this file.
// Not built yet: OpenExportFile, OpenInputFiles, ExportSelected, ExportAll, ImportAll,
// ListOrCheckFile, SummarizeFile.
#include "zrfmgrie.h"

namespace {

int NotBuiltYet() {
    return 0;
}

}  // namespace

int ZRFMgrIe::OpenExportFile() { return NotBuiltYet(); }
int ZRFMgrIe::OpenInputFiles() { return NotBuiltYet(); }
int ZRFMgrIe::ExportSelected(ZRFRequestList*) { return NotBuiltYet(); }
int ZRFMgrIe::ExportAll() { return NotBuiltYet(); }
int ZRFMgrIe::ImportAll() { return NotBuiltYet(); }
int ZRFMgrIe::ListOrCheckFile() { return NotBuiltYet(); }
int ZRFMgrIe::SummarizeFile() { return NotBuiltYet(); }
