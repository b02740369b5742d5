// Individual records of the export: one INDI record for every record
// number of PERSONS.DTA, in record-number order.
#include "export/export_internal.h"

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "text/text.h"

static std::string Field2(const uint8_t* field) { return GetText(field, 2); }

// NAME with its citations; the title sections of the name come after
// them on a TITL line, except in the classic file, which keeps them in
// the name and writes "???/???/" for a name of nothing.
static void WriteNameLines(const PersonRecord& p) {
    std::string title;
    std::string stored = GetText(p.Name, 60);
    std::string name = Export.Classic ? ExportName(stored) : ExportNameAndTitle(stored, title);
    if (name.empty()) name = "?\?\?/?\?\?/";  // "???/???/"
    GedcomWrite("1 NAME " + name);
    if (HasSources(1)) WriteSources(1, 2);
    if (!title.empty()) GedcomWrite("1 TITL " + title);
}

static void WriteSexLine(const PersonRecord& p) {
    int sex = p.SexAndGroup & 3;
    if (sex == 1) GedcomWrite("1 SEX M");
    else if (sex == 3) GedcomWrite("1 SEX F");
}

static void WriteBirth(const PersonRecord& p) {
    bool details = LoadEventDetails(Get32(p.BirthDate), 0, Field2(p.BirthState),
                                    Get32(p.BirthCountyRef), Get32(p.BirthCityRef), 0);
    if (!details && !HasSources(2) && !HasSources(3)) return;
    GedcomWrite("1 BIRT");
    WriteEventDetails(2);
    if (HasSources(2)) WriteSources(2, 2);
    if (HasSources(3)) WriteSources(3, 2);
}

static void WriteDeath(const PersonRecord& p) {
    bool details = LoadEventDetails(Get32(p.DeathDate), 0, Field2(p.DeathState),
                                    Get32(p.DeathCountyRef), Get32(p.DeathCityRef), 0);
    if (!details && !HasSources(4) && !HasSources(5)) return;
    if (Export.SuppressLivingDeaths && Upcased(Export.EventDetails.Date1Text).find("LIVING") != std::string::npos)
        return;
    GedcomWrite("1 DEAT");
    WriteEventDetails(2);
    if (HasSources(4)) WriteSources(4, 2);
    if (HasSources(5)) WriteSources(5, 2);
}

static void WriteTextTagLine(const std::string& tag, int32_t noteRef) {
    std::string text = ReadNoteText(noteRef);
    if (!text.empty()) GedcomWrite("1 " + tag + " " + text);
}

// The lines of a live person between INDI and the history notes.
static void WriteLivePerson(const PersonRecord& p) {
    LoadSources(Get32(p.FirstSourceRef));
    WriteNameLines(p);
    WriteSexLine(p);
    WriteBirth(p);
    WriteSecondaryEvent(Get32(p.ChristeningRef), KindChristening);
    WriteSecondaryEvent(Get32(p.ImmigrationRef), KindImmigration);
    WriteTextTagLine("OCCU", Get32(p.OccupationRef));
    WriteDeath(p);
    WriteBurial(Get32(p.BurialRef));
    WriteSecondaryEvent(Get32(p.ProbateRef), KindProbate);
    WriteLdsOrdinances(Get32(p.OrdinanceRef));
    WriteTextTagLine("NOTE", Get32(p.NoteRef));
    if (HasSources(6)) {
        GedcomWrite(Export.Classic ? "1 FATH" : "1 _FATH");
        WriteSources(6, 2);
    }
    if (HasSources(7)) {
        GedcomWrite(Export.Classic ? "1 MOTH" : "1 _MOTH");
        WriteSources(7, 2);
    }
    if (HasSources(8)) WriteSources(8, 1);
}

// The pass reports 0 as it begins and then the number of every record it
// writes, out of the person file's RecordCount.
void WritePersons() {
    RecordFile& persons = DataFiles[FilePersons];
    ReportPersonsProgress(0, RecordCount(persons));
    BeginHistoryNotes();
    BeginFamilyLinks();
    for (int32_t n = 1; n < RecordCount(persons); n++) {
        ReportPersonsProgress(n, RecordCount(persons));
        Export.PersonsWritten++;
        PersonRecord p;
        ReadRecord(persons, n, &p);
        GedcomWrite("0 @I" + NumberText(n) + "@ INDI ");
        if (Get32(p.Status) == 0) WriteLivePerson(p);
        WriteHistoryNotes(n);
        WriteFamilyLinks(n);
    }
    EndFamilyLinks();
    EndHistoryNotes();
}
