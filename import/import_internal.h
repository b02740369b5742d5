// Internal interface of the import: the job's state shared by the driver,
// the line reader and the record handlers (individuals, places, families,
// events, shared texts, citations and history notes).
//
// One import is one job: the state below lives from the import menu to the
// return to the main menu.  The current GEDCOM line has one instance for
// the whole import; every handler works on it and moves on with
// NextGedcomLine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "dates/dates.h"
#include "engine/indexfile.h"
#include "engine/recordfile.h"
#include "import/import.h"

// ---- driver (driver.cpp) ---------------------------------------------------

// The steps of an import, for ImportGedcom and the screens' RunImport.
// Makes the HISTORY subdirectory; true when it is there.
bool MakeHistoryDir();
// Opens PERSONS.DTA as an existing file.  A file that exists but cannot be
// opened is never created anew over the data it holds.
enum PersonsState { PersonsOpenedOk, PersonsMissing, PersonsUnusable };
PersonsState OpenPersonsFile();
// Opens (existing data set) or creates (new one) the data files after
// PERSONS.DTA, PNotes.IXN and the work files, each only while everything
// before succeeded.  PERSONS.DTA is open already unless newFiles.
bool OpenRestOfDataSet(bool newFiles);
// Opens the GEDCOM file (a regular file only) and notes its size.
bool OpenGedcomFile(const std::string& name);
bool CreateLog();
void CloseGedcomAndLog();
// Closes PNotes.IXN (its work copy taking its place) and closes and
// erases the three work files, as far as they were made.
void RemoveWorkFiles();
void CloseImportDataFiles();
// Gives the import up before its transfer: closes and removes all it opened
// and made, so that the data directory is as it was (see driver.cpp).
void AbandonImport();
// The record loop, from the first report to the end of the input or a cancel.
void RunTransfer();
// Hands the port the reading progress (see JobProgress).
void ReportProgress();
// The outcome of a transfer that ran, once its data files are closed: a
// cancel, a completion over a free chain that had to be dropped, or a
// completion.
ImportOutcome TransferOutcome();
// The result of the job (its counts are those of the job, valid until the
// next import starts), and FinishJob, which hands it to the port.
JobResult ImportResult(ImportOutcome outcome);
void FinishJob(ImportOutcome outcome);
// The import's transaction over the data set (journal.h): begun before the
// first file is opened (a journal left there is rolled back then), and at
// the end committed for a finished import, rolled back for any other.
void BeginImportTransaction();
void EndImportTransaction(ImportOutcome outcome);

// Adds a record to one of the five data files and tells the index rebuild
// about it.  Every record the import adds to the data set goes through here.
void AddDataRecord(int file, RecordNumber& n, const void* buffer);

// ---- GEDCOM line reader (reader.cpp) ---------------------------------------

// Tag codes: the position of the tag in the sorted tag table.
enum {
    TagADDR = 1, TagBAPL, TagBIRT, TagBURI, TagCEME, TagCENS, TagCHAN, TagCHIL,
    TagCHR, TagCITY, TagCO, TagCOMM, TagCONT, TagCTRY, TagDATE, TagDEAT,
    TagDIV, TagENDL, TagESTA, TagFAM, TagFAMC, TagFAMS, TagFATH, TagHEAD,
    TagHUSB, TagIMMI, TagINDI, TagINSC, TagLVG, TagMARR, TagMOTH, TagNAME,
    TagNOTE, TagNUMB, TagOCCU, TagPLAC, TagPROB, TagQUAY, TagREFN, TagRESI,
    TagSEX, TagSLGC, TagSLGP, TagSLGS, TagSOUR, TagSTAT, TagSUBM, TagTBS,
    TagTEMP, TagTITL, TagTRLR, TagWIFE, TagWILL,
    TagCount = 53
};

enum { MaxGedcomLevel = 9, MaxIdLength = 9, MaxPointerLength = 8 };

struct GedcomLineRecord {
    std::string Raw;        // the line as read (at most 255 characters)
    std::string Value;      // what is left after level, id and tag
    std::string LevelText;  // first word, at most 7 characters
    int16_t Level;          // 0 to 9; -1 when the level text is no number
    std::string Xref;       // own id of a level-0 line, without "@"
    std::string Pointer;    // id the line points to, without "@"
    std::string Tag;        // the tag as written (at most 7 characters)
    uint8_t TagCode;        // 1 to 53, 0 when not in the table
    bool Valid;             // false once the line is refused
};

// Reader state: called when the GEDCOM file has been opened.  Settles the
// character set of the file and makes one quick pass over it for the texts
// of its level-0 SOUR and NOTE records, then goes back to its start.
void StartLineReader();
void NextGedcomLine();
bool RecordEnds(int level);
// Moves to the next level-2 line of the current level-1 block, refusing
// the deeper lines on the way; false at the block's end.
bool NextDetailLine();
void LogRefusedLine();
// Logs the current line whatever its value (a pointer line whose value is
// empty once the pointer is taken), then refuses it.
void LogRefusedRawLine();
// Logs a text of the record that began on line `number` as not stored,
// counted under tag (for what has no line of its own left to log).
void LogNotStored(int32_t number, const std::string& text, const std::string& tag);
void RefuseAndRead();
// Drops the current line and its sub-lines silently, or refuses them all.
void SkipWithSubLines();
void RefuseWithSubLines();
int LookupTag(const std::string& text);
// Bytes of the GEDCOM file taken by the reader so far.
int64_t GedcomBytesRead();
// Writes a line to VORN.LOG.
void WriteLogLine(const std::string& text);
// Sorts the counts of the lines not stored by tag (most frequent first,
// then by tag) into Import.NotStored.Sorted.
void SortNotStored();

// Id kinds in PERSON.$$$: a person's id, a source record's id and a note
// record's id never name each other.
enum { IdPerson = 'P', IdSource = 'S', IdNote = 'N', IdObject = 'O' };
// Record stored with an id of the kind, or 0 when the id is not there.
RecordNumber FindId(char kind, const std::string& id);
void AddId(char kind, const std::string& id, RecordNumber n);

// Longest value the reader gives: a line and the CONC lines joined to it.
// CONC lines beyond it are refused and logged.
enum { MaxValueLength = 32767 };

// ---- character sets (charset.cpp) ------------------------------------------

enum GedcomCharset {
    CharsetCp437, CharsetUtf8, CharsetUtf16Le, CharsetUtf16Be, CharsetAnsel, CharsetWindows1252,
    CharsetMacRoman
};

const char* CharsetName(GedcomCharset set);

// The set of a file from its first bytes: a byte order mark (skip: its
// length), else the CHAR and SOUR lines of its header.  complete tells
// that head is the whole file.  decided is false when neither tells: the
// file is then UTF-8 when all its bytes are valid UTF-8, else
// Windows-1252.
GedcomCharset CharsetOfHead(const std::string& head, bool complete, int& skip, bool& decided);
// Makes the set the one that DecodeLine and DecodeUnits read.
void SetInputCharset(GedcomCharset set);
// One physical line (without its line end) in code page 437, cut to
// maxChars characters.  DecodeLine takes the bytes of an 8-bit set or
// UTF-8; DecodeUnits the code units of UTF-16.
void DecodeLine(const char* bytes, size_t n, size_t maxChars, std::string& out);
void DecodeUnits(const char16_t* units, size_t n, size_t maxChars, std::string& out);

// Whether bytes fed piece by piece are valid UTF-8.
struct Utf8Check {
    bool Valid = true;
    int Need = 0;            // continuation bytes still to come
    uint8_t Low = 0x80, High = 0xBF;
    void Feed(const char* bytes, size_t n);
    bool End() const;
};

// ---- texts of source and note records (records.cpp) ---------------------------

// What gave a source record its text.
enum { SourceTextOwn = 1, SourceTextTitle, SourceTextAbbr };

// Collecting the text of one record during the pre-pass.
void BeginTextRecord(char kind, const std::string& id, int32_t line);
// A piece of the text: a new line of a note (CONT), a further part of a
// source's title (joined with a space), or the first text.
void AddRecordText(const std::string& text, bool newLine);
// Stores the text collected (nothing for an empty one or an id that has
// a text already); kind of source text as told above.
void EndTextRecord(int sourceText);

// The text of a source record (at most 244 characters), empty when none.
std::string SourceRecordText(const std::string& id);
// How the source record of id got its text and the line of its level-0
// line; false when it has no stored text.
bool SourceRecordOrigin(const std::string& id, int& sourceText, int32_t& line);
// The line of the level-0 line of the note record of id; false when it has
// no stored text.
bool NoteRecordLine(const std::string& id, int32_t& line);

// The lines of a note record, read back one at a time.
struct NoteCursor {
    RecordNumber Record = 0;
    int Offset = 0;
    bool AtEnd = true;
};
bool OpenNoteRecord(const std::string& id, NoteCursor& c);
// The next line (at most MaxValueLength characters); false after the last.
bool NextNoteLine(NoteCursor& c, std::string& line);
// The whole text of a note record, its lines joined with a space, cut to
// MaxValueLength characters; empty when none.
std::string NoteRecordText(const std::string& id);

// The picture of a level-0 OBJE record ("portrait.jpg, Louis XIII"), kept
// by the pass before the transfer (nothing for an id that has one already).
void AddObjectRecord(const std::string& id, int32_t line, const std::string& text);
// That text (at most 244 characters), empty when none.
std::string ObjectRecordText(const std::string& id);
// The line of the level-0 line of the OBJE record of id; false when none
// was kept.
bool ObjectRecordLine(const std::string& id, int32_t& line);

// ---- individuals (persons.cpp) ---------------------------------------------

RecordNumber NewBlankPerson();
RecordNumber PersonForId(const std::string& id);
void StoreIndividual();
// Builds a stored name (surname, chr(0), given names) from a NAME value,
// cut to maxLen characters.
std::string BuildName(std::string value, int maxLen);


// ---- places (places.cpp) ---------------------------------------------------

enum PlaceMode { PlaceNormal, PlaceCemetery };

// A place text has at most MaxParts parts of PartLen characters; the
// form's fields their lengths.
enum {
    MaxParts = 9, PartLen = 60, CemeteryLen = 35, CityLen = 60, CountyLen = 20, StateLen = 2
};

// The 11-byte place value: state code (length byte and 2 characters),
// COUNTY.DTA record, PNOTES.DTA record.  In cemetery mode the first four
// bytes are the DEATHS.DTA record of the cemetery instead.
struct PlaceValue {
    uint8_t State[3];
    Le32 CountyRef;
    Le32 CityRef;
};
static_assert(sizeof(PlaceValue) == 11, "PlaceValue is 11 bytes");

// True when the place names nothing: no county, no city, and a state code
// that is empty or "X".
bool PlaceIsEmpty(const PlaceValue& p);
// Settles the current line's value as a place (memory, proposal, the form
// or the caller's answers, storing); the result is all zero for an empty
// value and when the transfer is cancelled in the form.
void ResolvePlace(PlaceValue& result, PlaceMode mode);
// The PLACE.$$$ key of a settled place text.
std::string SettledPlaceKey(bool cemetery, const std::string& text);
// Proposals for the form's fields from the parts: the normal layout and the
// foreign layout (the form's Alt-F switches between them).
void PlaceNormalLayout(PlaceForm& form);
void PlaceForeignLayout(PlaceForm& form);

// ---- families (families.cpp) -----------------------------------------------

void StoreFamily();
// The header record (HEAD current): notes whether the file is this
// program's classic file, whose marriage and divorce blocks give the
// record's second date before its marriage date.  Returns with the line
// after the record.
void ReadHeaderRecord();

// ---- events (events.cpp) ---------------------------------------------------

enum { BirthBlock, DeathBlock };
void StoreBirthDeath(int block, bool residence);
void StoreChristening();
void StoreImmigration();
void StoreProbate();
void StoreBurial();
void StoreOrdinance();
// The date of the current value: a calendar date, a free-text date record
// (logged), or 0 for an empty value and a refused over-long one.
EncodedDate ConvertDate(std::string& text);

// ---- facts kept as history lines (facts.cpp) --------------------------------

// A fact without a field as a line of the history: its label (with the
// TYPE in brackets), its value and details, and the notes under it.
struct FactText {
    std::string Label;
    std::string Rest;                 // "value (date, place, age)", or the details alone
    std::vector<std::string> Notes;
};
// The label of a fact tag ("Education"), or null when the tag names no fact.
const char* FactLabel(const std::string& tag);
// The words before the other spouse of a family fact (" to ", " with ").
const char* FactFamilyJoin(const std::string& tag);
std::string FactRest(const std::string& value, const std::string& details);
// "Label: rest", or the label alone.
std::string FactLineText(const std::string& label, const std::string& rest);
std::string ShownPersonName(RecordNumber n);
// Reads the current level-1 fact and its sub-lines (citations are taken
// for the person's sources, or refused when !citations; what has no place
// in the line is refused); returns with the line after its block.  False
// when the fact was refused whole.
bool ReadFact(FactText& fact, bool citations = true);
// The same for a fact whose own line (tag, value) is read already: the
// current line is the first after it.
void ReadFactDetails(FactText& fact, const std::string& tag, const std::string& value, bool citations);
// The current level-1 fact of an INDI record as a history line.
void StoreFactLine();
// A line of an INDI record that no handler takes: a fact becomes a
// history line, anything else is refused.
void StoreOtherPersonLine();
// A level-2 line under a stored fact (factTag) that the fact has no field
// for: a history line ("Cause of death: ...") when the table has it, else
// refused.  The line stays current.
void StoreFactSubLine(const char* factTag);
// The same, giving the history line in text instead of writing it: false
// when the line was refused.
bool FactSubLineText(const char* factTag, std::string& text);
// The ADDR line under a stored fact and the lines of its address under
// it (CONT, ADR1 ... CTRY): one history line "Address: ..." written when
// the address ends.  TakeAddressLine takes the current line when it is
// part of an address (true) and otherwise ends an open address.
struct FactAddress {
    std::string Text;
    bool Open = false;
};
bool TakeAddressLine(FactAddress& address);
void EndAddress(FactAddress& address);
// The value of a stored fact (tag) that its fields do not hold ("Died:
// in the war"), or, when nothing of it was stored, the fact's label alone.
void NoteFactValue(const std::string& tag, std::string value, bool stored);

// ---- shared texts (texts.cpp) ----------------------------------------------

enum SharedFile { SharedNotes, SharedCounties };
void StoreSharedText(std::string& text, SharedFile file, Le32& field);

// ---- citations and history notes (notes.cpp) -------------------------------

void ClearCitations();
void AddCitation(int kind);
void StoreParentCitations(int kind);
void StoreCensus();
void StoreHistoryNote();
void WriteHistoryLine(const std::string& text);
// A line of a note as the history keeps it: false for a line that is
// dropped (a full stop with up to three characters), leading "!" taken
// off when the job says so.
bool KeptNoteLine(std::string& value);
// Appends lines to the history of a stored person other than the one of
// the INDI record being read (a spouse of a FAM record): its file is made
// when there is none, and the person's history flag is set.
void AppendHistoryLines(RecordNumber n, const std::vector<std::string>& lines);
void WriteCitationChain();
void CloseHistory();

// ---- the HISTORY folder (history.cpp) --------------------------------------

// Reads the HISTORY folder once at the start of a transfer.
void BeginHistoryFiles();
// False when no note file can be there under the number of a new person.
bool HistoryFileMayExist(RecordNumber n);
// Opens person n's note file for its lines: continued (ModeAppend) when
// the person has one, else made under its exact name, by one exclusive
// open unless a file may be there (HistoryFileMayExist), which is then
// overwritten.  OpenResult tells how it went.
void OpenNoteFile(TextFile& f, RecordNumber n, bool continued);

// ---- the job ---------------------------------------------------------------

// A physical line of the GEDCOM file.
struct PhysicalLine {
    std::string Text;     // in code page 437
    int32_t Number = 0;   // 1 for the first line of the file
    bool End = false;     // no line: the end of the input
};

// A place settled lately (places.cpp), in a slot chosen by a hash of kind
// and text.
struct RecentPlace {
    bool Used = false;
    char Kind = 0;
    std::string Text;
    PlaceValue Value = {};
};
enum { RecentPlaceSlots = 2048 };

// The proposal of the place being settled, beside its parts.
struct PlaceProposal {
    std::string StateKey;       // 'S' key of the place's last part; empty when it has none
    bool HasState = false;      // a state code is remembered for that part
    bool StoredState = false;   // ... and it is in PLACE.$$$, not only in the names
    std::string State;          // the remembered code
    std::string Cemetery;       // the cemetery name proposed from the first part
    int WrittenParts = 0;       // the place's own parts as written, before moving
    bool PartsCut = false;      // a part was longer than 60, or parts after the ninth were dropped
};

// The FAM record being stored (families.cpp).
enum { MaxChildren = 63, HusbandIndex = 64, WifeIndex = 65, MemberSlots = 66 };
struct Sealing {
    EncodedDate Date = 0;
    std::string Temple;
};
// A line of the history of both spouses: a fact (Label when the other
// spouse has no name, Named followed by the name when it has one, then
// ": " and Rest), or, when Plain, Rest alone (a note's line).
struct FamilyLine {
    std::string Label, Named, Rest;
    bool Plain = false;
};
struct FamilyWork {
    RecordNumber Members[MemberSlots] = {};   // 1..63 children, 64 husband, 65 wife
    Sealing Sealings[MemberSlots];
    int ChildCount = 0;
    EventRecord Marriage = {};
    EventRecord Divorce = {};
    bool Married = false, Divorced = false, Sealed = false;
    // Facts and notes without a field, in file order, for the history of
    // each spouse once the record is read; HistoryBytes their characters.
    std::vector<FamilyLine> History;
    size_t HistoryBytes = 0;
};

enum { MaxCitations = 21, TextRecordSize = 256 };
struct CitationEntry {
    std::string Text;
    int Kind = 0;
};

// Everything one import works with, from the import menu (or ImportGedcom)
// to the end of the transfer.  ResetImportJob sets it all as a new import
// finds it; nothing of one import is seen by the next.
struct ImportJob {
    // ---- driver: options, end and cancel, what is open (driver.cpp) ----
    std::string GedcomPath;           // drive and directory of the GEDCOM file (screens)
    bool ReplaceUnderscores = false;  // "_" in names, titles and places become spaces
    bool StripLeadingBangs = false;   // leading "!" of history-note lines are dropped
    bool QuestionsOnly = false;       // ImportSettings::QuestionsOnly: the questions' scratch run
    bool InputEnded = false;          // end of input, "0 TRLR" or a cancel
    bool TransferCancelled = false;   // the user cancelled the transfer
    bool HadPersons = false;          // PERSONS.DTA held persons when opened
    // The presenter of the job: progress, questions, cancel, result.
    const JobPort* Port = &ProposedAnswers;
    int64_t GedcomSize = 0;           // bytes of the GEDCOM file when it was opened
    // Work files of the import, all in DataPath.
    IndexFile IdIndex;                // PERSON.$$$: kind byte + GEDCOM id -> record
    IndexFile ChoiceIndex;            // PLACE.$$$: remembered places, states, titles
    RecordFile ReferenceFile;         // GEDRef.$$$: source and note texts, settled places
    TextFile Log;                     // VORN.LOG
    // The GEDCOM file being read; its buffer is the reader's input buffer
    // (reader.cpp).  Closed (Fd -1) before and after the job.
    TextFile GedcomFile;
    // What is open or made, so that every way out closes and removes it.
    struct {
        bool DataFile[DataFileCount] = {};
        bool NotesIndex = false;      // PNotes.IXN (or its work copy) is open
        bool NotesCopy = false;       // PNOTES.$$$ was made and is to replace PNotes.IXN
        bool IdIndex = false, ChoiceIndex = false, ReferenceFile = false;
        bool NewDataSet = false;      // the data files were made new (there was no PERSONS.DTA)
        bool HistoryDir = false;      // HISTORY was made by this import
    } Made;

    // ---- reader: the current line and the lines around it (reader.cpp) ----
    int32_t LineNumber = 0;           // number of the GEDCOM line last read
    GedcomLineRecord Line;            // the current line; every handler works on it
    uint8_t TagAtLevel[MaxGedcomLevel + 1] = {};   // tag codes of the lines above it
    struct {
        // The next physical line is still unread (false while a line read
        // ahead, the level-0 line that ends a source or note record, waits).
        bool LinePending = false;
        PhysicalLine Ahead;           // read ahead to see whether it is a CONC
        bool HaveAhead = false;
        PhysicalLine Current;         // the line being made current
        int32_t PhysicalCount = 0;    // physical lines read in this pass, blank ones included
        bool Scanning = false;        // the pass before the transfer: nothing shown, logged or asked
        // CONC lines joined to the current line: numbers and texts, for the
        // log when the line is refused.
        std::vector<std::pair<int32_t, std::string>> Joined;
        std::string LineBytes;        // a physical line as read (8-bit sets, UTF-8)
        std::u16string LineUnits;     // ... (UTF-16)
        int HeldUnit = -1;            // a UTF-16 unit read one too far
        double StartSeconds = 0;      // what StartLineReader took (the benchmark reports it)
    } Reader;
    GedcomCharset Charset = CharsetCp437;   // the character set of the GEDCOM file

    // ---- the INDI record being stored (persons.cpp, events.cpp) ----
    struct {
        RecordNumber Number = 0;      // its person record
        PersonRecord Buffer = {};     // that record, written at the end of the INDI record
        EventRecord Lds = {};         // its LDS record
        bool LdsTouched = false;      // ... which then is written
        // The death block stays as it is: a DEAT of this record, or an
        // earlier record of the same id, filled it.
        bool DeathBlockKept = false;
        // The residence of this record the death block holds, as its
        // history line ("Residence: 1900, Boston"); empty when none.
        std::string Residence;
        std::string Title;            // its TITL, put into the name at the end
        int TitlePlacement = 0;       // 1 to 4, as for the title question
    } Person;

    // ---- places (places.cpp) ----
    struct {
        bool ForeignMode = false;     // the form is in foreign mode (carried from place to place)
        PlaceProposal Proposal;       // the proposal of the place being settled
        RecentPlace Recent[RecentPlaceSlots];   // places settled lately
    } Places;

    // ---- families (families.cpp) ----
    FamilyWork Family;                // the FAM record being stored
    bool ClassicFile = false;         // the header is that of this program's classic file

    // ---- texts of source and note records, as collected (records.cpp) ----
    struct {
        char Kind = 0;                // IdSource or IdNote; 0 when nothing is collected
        std::string Id;
        int32_t FirstLine = 0;        // the line of its level-0 line
        bool HasText = false;         // a character other than a line end was given
        bool AnyPiece = false;        // a piece was given
        std::string SourceText;       // a source text, cut to its length
        uint8_t Chunk[TextRecordSize] = {};   // a note text: the chunk being filled
        int ChunkUsed = 0;
        RecordNumber FirstRecord = 0, LastRecord = 0;   // ... and the chain written so far
    } Texts;

    // ---- citations and history notes of the INDI record (notes.cpp) ----
    struct {
        CitationEntry Citations[MaxCitations];
        int CitationCount = 0;
        TextFile HistoryFile;         // the person's HISTORY\E<n>.VRN
        bool HistoryOpen = false;
        int HistoryLines = 0;         // lines given so far
        std::string HistoryFirstLine; // the first line, waiting (see PutHistoryLine)
        // The file was written by an earlier INDI record of this person in
        // this import: it is continued, and it stays.
        bool HistoryContinued = false;
    } Notes;

    // ---- the HISTORY folder (history.cpp) ----
    struct {
        std::string HostDir;          // its Linux path; empty before the transfer
        std::vector<RecordNumber> StaleAbove;   // note files at or above the first new person, sorted
    } History;

    // ---- lines not stored, by tag (reader.cpp) ----
    struct {
        std::map<std::string, int64_t> ByTag;   // "Unable to store" entries of each tag
        std::vector<TagTally> Sorted;           // ... as handed over in the result
    } NotStored;

    // ---- the questions the file asks (reader.cpp's pass before the transfer) ----
    struct {
        // The place and title questions of the file, each once: the kind
        // ('P' place, 'C' cemetery place, 'T' title) and the text as asked
        // (at most 245 characters), each after a length byte, in blocks of
        // 64 KiB; Slots is an open hash table of where they are (block
        // number << 16 | offset, plus 1; 0 for a free slot), at most half
        // full.  A distinct text takes its length plus 9 to 17 bytes; both
        // are let go once the pass is done.
        std::vector<std::string> Blocks;
        std::vector<uint32_t> Slots;
        int64_t Total = 0;            // how many there are
        int64_t Titles = 0;           // ... of them titles
        // Where the pass is: the level-0 record ('I' INDI, 'F' FAM, 0 any
        // other), the tag code of the level-1 line, and the family's
        // first MARR and DIV blocks met (the import refuses the others).
        char Record = 0;
        uint8_t Event = 0;
        bool MarrDone = false, DivDone = false, EventCounts = false;
    } Questions;

    // ---- the screens' side of the transfer (screens.cpp) ----
    struct {
        // What the status screen shows of the transfer's progress.
        struct {
            int64_t Line, Person, Families;
        } Shown = {0, 0, 0};
        // The questions asked so far (places and titles alike), and the
        // titles among them.
        int64_t QuestionsAsked = 0, TitlesAsked = 0;
        // F9 in the place form or the title question settles the rest of
        // the questions: every later place as proposed, every later title
        // at the placement chosen once (0 while none is chosen).
        struct {
            bool On;
            int TitlePlacement;
        } Rest = {false, 0};
    } Screens;

    // ---- counts ----
    struct {
        int32_t Families = 0;         // FAM records met
        RecordNumber ShownPerson = 0; // the person record of the INDI record last met
        int64_t PersonsStored = 0;    // person records added to PERSONS.DTA
        int64_t LinesRefused = 0;     // "Unable to store" entries written to VORN.LOG
        int64_t TextDates = 0;        // "Date on Line" entries (dates stored as text)
        int64_t BytesRead = 0;        // bytes of the GEDCOM file read by the transfer
        // Characters of the GEDCOM file that code page 437 lacks and that
        // were replaced by their nearest letters or "?" (or, for a mark that
        // no letter takes, left out).
        int64_t ReplacedCharacters = 0;
        // The first data file whose chain of free records could not be
        // followed and was dropped (RecordFile::ChainBroken), or -1.
        int ChainDroppedFile = -1;
    } Counts;
};

extern ImportJob Import;
// Sets the job as a new import finds it (both entry points call it first)
// and forgets the rebuild's list of reused records.
void ResetImportJob();
