// Rollback journal: a job that changes a data set (an import, a reindex)
// is one transaction over the data set's directory and its HISTORY folder.
//
// While a transaction is open the file platform's wrappers (dosfile.h) ask
// this module before each change of a file there: a file that existed
// before the job gets its size and each 4 KiB block of its old bytes that
// is about to change written to VORN.JNL in the data directory, and the
// journal reaches the disk (fsync) before the change does; a file the job
// creates is recorded so that a rollback removes it (the HISTORY folder's
// names are listed once at the start instead, and the note files E<n>.VRN
// made there are known by their numbers, so that making, writing and
// continuing one costs no look at it and no entry); a file the job removes,
// truncates by its open or replaces by a rename is moved aside under a
// name VORNJ<n>.KEP until the commit; a rename is recorded with how to
// undo it.  The commit has the block cache of the record files
// (readcache.h) write the changes it holds, flushes every file written,
// removes the journal and syncs the directory; only then are the files
// moved aside removed.
//
// A rollback drops the changes the block cache holds for the
// transaction's descriptors unwritten, then undoes the journal from the end, byte for byte, and is itself
// safe to cut short: each name it puts back is marked done in the journal.
// A journal found when a data set is opened is rolled back first.  Every
// byte of a journal is checked when read: the header's magic, version and
// checksum and the directory it belongs to, and each entry's checksum; a
// torn last entry (its change never reached a file) is ignored, anything
// else damaged or foreign refuses the journal and leaves the data set as
// it is.
//
// The module owns the open transaction: its directory, the journal's
// descriptor, what is known of each file touched and of each descriptor
// open on one, the note files it made, and the message of the last
// rollback.
#pragma once

#include <sys/types.h>

#include <string>

// Set while a transaction is open (and after its rollback, while
// descriptors of the rolled back files are still open).
extern bool JournalActive;

// The journal's file name in the data directory.
extern const char* const JournalName;

// Opens a transaction on the data set directory dosDir (DOS form, ending in
// a backslash).  A journal left there by a job that did not end is rolled
// back first (RecoverDataSet).  Returns 0, or the DOS error number when
// the journal could not be made (nothing was changed then).
int BeginTransaction(const std::string& dosDir);
// Makes the transaction's changes lasting; 0, or the DOS error number of a
// flush that failed (the transaction is still open then, for a rollback).
int CommitTransaction();
// The job committed last has told the user its end (its summary, its
// closing message).  Until then an end of the program (a signal) says on
// stderr that the job was complete.
void JobEndTold();
// Puts the data set back as it was when the transaction began; the open
// descriptors of its files write nothing from then on.  True when it was
// put back (or no transaction was open).
bool RollbackTransaction();
bool TransactionOpen();

// What the journals of this process cost, for benchmarks: the bytes and
// entries written to journals, their syncs, the seconds spent writing and
// syncing them, and the seconds of the commits (every file flushed).
struct JournalCounts {
    int64_t Bytes = 0, Entries = 0, Syncs = 0;
    double JournalSeconds = 0, CommitSeconds = 0;
};
JournalCounts JournalStats();

enum RecoverResult { RecoverNothing, RecoverRolledBack, RecoverRefused, RecoverFailed };
// Rolls back a journal found in the data set directory dosDir (any
// transaction of this process is ended first).  The message for the user
// is in LastJournalMessage() unless the result is RecoverNothing.
RecoverResult RecoverDataSet(const std::string& dosDir);
// The plain words of the last rollback or refusal: what was done to the
// data set and why.
const std::string& LastJournalMessage();
// What the last BeginTransaction found and did with a journal left in the
// directory, and its message (empty for RecoverNothing).
RecoverResult RecoveredAtBegin();
const std::string& RecoveryMessage();

// Tells the user LastJournalMessage(): one line on stderr, or kept for
// JournalExitMessage while JournalDeferMessage is set.
void TellJournalMessage();
// While set, a rollback run by the exit steps keeps its message for
// JournalExitMessage instead of writing it on stderr at once (the screens:
// the terminal is given back after that step).
extern bool JournalDeferMessage;
// Writes a kept message on stderr (an exit step that runs after the
// terminal was given back).
void JournalExitMessage();

// ---- the wrappers' side (dosfile.cpp) ---------------------------------------

// Before an open of hostPath with flags; 0, or -1 with errno set when the
// journal could not be written (the open is then not made).
int JournalBeforeOpen(const std::string& hostPath, int flags);
// After a successful open.
void JournalAfterOpen(int fd, const std::string& hostPath, int flags);
void JournalClosed(int fd);
// Before a write of len bytes at offset at (at < 0: at the descriptor's
// position) or a truncation to at (truncate set): 0 to go on, 1 when the
// descriptor's file was rolled back (the write is dropped), -1 with errno
// set when the journal could not be written.
int JournalBeforeWrite(int fd, off_t at, size_t len, bool truncate);
// The name operations of the wrappers, done here: results as rename(2),
// unlink(2) and mkdir(2).
int JournalRename(const std::string& fromHost, const std::string& toHost);
int JournalUnlink(const std::string& hostPath);
int JournalMakeDir(const std::string& hostPath);
