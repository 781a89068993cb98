// The emulated PC: the only operations the program's own code may use to reach the
// screen, the keyboard, the speaker, DOS and the files. Everything here works on code
// page 437 bytes; the host behind it converts at the edge.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/scan_codes.h"

namespace pc {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kScreenBytes = kColumns * kRows * 2;  // one page: character, attribute
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kCursorHidden = 0x2000;  // bit 5 of the start scan line
constexpr std::uint16_t kDefaultCursorShape = 0x0607;

// ---- DOS error numbers ----------------------------------------------------------------

// What the DOS services below answer with (0 is success), and what a run-time error
// reports.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidFormat = 11;
constexpr int kInvalidAccess = 12;
constexpr int kInvalidDrive = 15;
constexpr int kNoMoreFiles = 18;
constexpr int kLockViolation = 33;
constexpr int kReadFault = 100;
constexpr int kWriteFault = 101;
constexpr int kNegativeSeek = 131;
constexpr int kWriteProtected = 150;
constexpr int kDeviceWriteFault = 160;

// The host ends the program itself only when its terminal is lost (a run-time error
// kDeviceWriteFault) or on a fatal signal (kSignalExitBase plus the signal number).
constexpr int kSignalExitBase = 128;

// ---- BIOS data area and video memory ----------------------------------------------

// Byte 0040:0049, the current video mode (3 colour text, 7 monochrome text).
std::uint8_t VideoMode();
// INT 10h function 00h: sets the mode; the text modes 0-3 and 7 clear the screen to
// blanks in attribute 7 and home the cursor.
void SetVideoMode(std::uint8_t mode);
// The 4000 bytes of display page 0 at a text segment (0xB800 or 0xB000); nullptr for
// any other segment. The segment of the current mode is the one shown.
std::uint8_t* ScreenBuffer(std::uint16_t segment);

// ---- the screen page ------------------------------------------------------------------

// Cells count row by row from 0 (row * kColumns + column); the operations drop every
// cell outside the page, so no write reaches beyond its 4000 bytes.
constexpr int kCells = kColumns * kRows;
// The segment and the page that the current mode shows: 0xB000 in mode 7, else 0xB800.
std::uint16_t ActiveSegment();
std::uint8_t* ActivePage();
// Count copies of Ch in Attr from Cell on.
void FillCells(std::uint8_t* page, int cell, int count, std::uint8_t ch, std::uint8_t attr);
// The characters of Text in Attr from Cell on.
void PutCells(std::uint8_t* page, int cell, std::string_view text, std::uint8_t attr);
// Every row one up; the last row becomes blanks in Attr, or keeps its attributes with
// kKeepAttributes.
constexpr int kKeepAttributes = -1;
void ScrollUp(std::uint8_t* page, int attr);

// A screen the user works in and then leaves (a form) asks for a page of its own on the
// host's terminal, where the terminal has one: what the terminal showed before comes back
// when the screen ends, while the program is stopped and while a child program has the
// terminal. Off: the screen has ended; nothing more is drawn, and the lines the page holds
// at the program's end (its closing message) are written below what the terminal showed.
// Without such a page the screen is drawn where every screen is, and stays.
void OwnScreen(bool on);

// ---- INT 10h video services ---------------------------------------------------------

void BiosSetCursorShape(std::uint16_t shape);                    // 01h
void BiosSetCursorPos(std::uint8_t column, std::uint8_t row);    // 02h, 0-based
std::uint16_t BiosGetCursorShape();                              // 03h
void BiosGetCursorPos(std::uint8_t& column, std::uint8_t& row);  // 03h, 0-based
// 09h: Count copies of Ch in Attr from the cursor cell on, row after row; the cursor
// stays and nothing scrolls. Cells beyond the last one of the page are dropped.
void BiosWriteCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count);

// ---- INT 16h keyboard -----------------------------------------------------------------

// Key words as the keyboard BIOS gives them: scan code in the high byte, character in
// the low byte (0 for an extended key); the scan codes are in scan_codes.h.
// 01h: true when a key is there; consumes nothing. Shows the screen and waits a
// moment for input first, so a loop around it does not spin the processor.
bool KeyAvailable();
// 01h asked until a key is there: shows the screen and sleeps until input arrives (or a
// break), consuming nothing, with no wake-ups meanwhile.
void WaitKeyAvailable();
// 00h: waits for a key and takes it from the queue.
std::uint16_t ReadKey();
// Empties the key queue.
void FlushKeys();

// ---- Ctrl-Break -----------------------------------------------------------------------

bool BreakPending();
void ClearBreak();

// ---- Speaker and timer ----------------------------------------------------------------

void SpeakerOn(std::uint16_t hz);
void SpeakerOff();
// Waits this many milliseconds without using the processor.
void Delay(std::uint16_t ms);

// ---- Program end ----------------------------------------------------------------------

// Ends the program with an exit code; the last screen stays visible.
[[noreturn]] void Exit(int code);
// "Runtime error NNN at SSSS:OOOO." at the cursor, then the exit code is NNN.
[[noreturn]] void RunError(std::uint16_t code, std::uint16_t segment, std::uint16_t offset);
// A one-line message at the cursor (on standard error when there is no screen, after
// kOwnLinePrefix).
void ShowMessage(std::string_view message);
// ShowMessage, then the exit code.
[[noreturn]] void Fail(std::string_view message, int code);
// Called when the input ends while the program waits for a key, which then can never
// come; it must not return. Without one the program ends with run-time error 100.
void SetInputEndedHandler(void (*handler)());
// Called once when a signal (SIGTERM, SIGHUP) ends the program, with the signal's name,
// before the host gives the terminal back; it returns, and the program ends by that
// signal. What it writes is best effort: the way out waits only a moment for a full
// stream or a stopped terminal.
void SetSignalEndHandler(void (*handler)(std::string_view signal));

// ---- DOS: environment, programs, files ------------------------------------------------

// The value of an environment variable, empty when unset. COMSPEC defaults to the
// command interpreter beside the running executable. The text is the host's own bytes.
std::string_view GetEnv(std::string_view name);

// Sets a variable in the environment that programs started from now on get; an empty
// Value removes it.
void SetEnv(std::string_view name, std::string_view value);

// A name for this start that no other start shares, made once: its start time, process
// id and a random part ("20261224T210856-12345-9f3a1c2b").
std::string_view StartIdentity();

// The host path of the notes file that kestrova-cmd keeps for the run Identity (host
// bytes, for ReadTextFile and DeleteFile), into Out; its length, 0 when the user has no
// private directory for it.
int RunNotesPath(std::string_view identity, char (&out)[256]);

// INT 21h 41h: removes the file at the host path Path; a DOS error when it cannot.
int DeleteFile(std::string_view path);

enum class ChildOutcome : std::uint8_t {
  Exited,      // Status: its exit status (-1: its end could not be learnt, no success)
  Signalled,   // Status: the signal that ended it
  NotStarted,  // Status: the DOS error of the start: kFileNotFound, kPathNotFound,
               // kAccessDenied, kNotEnoughMemory, or kInvalidFormat (not a program)
};
struct ChildResult {
  ChildOutcome Outcome;
  int Status;
};
// Starts Path (host bytes, as GetEnv gave it) with an argument line split at blanks,
// and waits for it to end. An ending signal to this program meanwhile is passed on to
// the child, and the program ends by it once the child is gone.
ChildResult Exec(std::string_view path, std::string_view argLine);
// Exec with the child's standard output and error kept, in their order, in a private
// temporary file instead of shown; ShowCapturedOutput writes what the last such child
// printed, byte for byte, to standard output or error. CapturedOutputRepeats: whether
// the last such child printed something, and exactly what the output shown last held.
ChildResult ExecCaptured(std::string_view path, std::string_view argLine);
void ShowCapturedOutput(int stream);
bool CapturedOutputRepeats();
// The last line that the last captured child printed, in code page 437 (at most 255
// characters): its last word on what it did. The character count, 0 for none.
int CapturedLastLine(char (&out)[256]);

// ---- standard output and error as text streams -----------------------------------

constexpr int kStdOut = 1;
constexpr int kStdErr = 2;
// What every line the program itself writes to standard error begins with; the output
// of the programs it runs and the run-time error report keep their own form.
constexpr std::string_view kOwnLinePrefix = "kestrova: ";
// Whether the console is a screen that the program draws on (a terminal that can show
// it); false when it is a text stream (a pipe, a file, a terminal that cannot be drawn on).
bool ConsoleIsScreen();
// The console becomes a text stream: a screen is given back, and the last screen is
// not printed at the end (what the program writes to the streams takes its place).
void UseTextConsole();
// One line of code page 437 text (control codes as their PC glyphs, 0x00 as U+2400,
// which the code page leaves blank) and a line end to
// standard output or error (after kOwnLinePrefix), in the host's encoding. A console
// that was a screen is given back first and is a text stream from then on. A DOS error
// when it could not be written.
int WriteLine(int stream, std::string_view text);

// INT 21h 2Ah and 2Ch: the local date and time.
struct DateTime {
  std::uint16_t Year;
  std::uint8_t Month, Day, Hour, Minute, Second;
};
DateTime GetDateTime();

// ---- DOS paths ----------------------------------------------------------------------

// INT 21h 4Eh: whether a regular file in Directory (a DOS path, through the drive map)
// matches any of Names (file names that may hold wildcards), answered from one read of
// the directory however many names there are. 0 when one does; kNoMoreFiles when the
// directory holds none, kPathNotFound when it is missing, kInvalidDrive for a drive that
// is not mapped.
int FindFirst(std::string_view directory, std::span<const std::string_view> names);
// INT 21h 60h: the host path that a DOS path names, as code page 437 text (a character
// the code page lacks as '?'), into Out; its length, 0 for a drive that is not mapped.
int TrueName(std::string_view path, char (&out)[256]);

// The path of the program's own executable file, resolved once at start.
std::string_view ProgramPath();

// File services on DOS error numbers: 0 is success, otherwise the number a run-time
// error reports (see the DOS errors above). A file opened for writing keeps its old
// contents until FileClose, which puts the written bytes in place all at once.
constexpr int kReadOnly = 0;
constexpr int kReadWrite = 2;
int FileOpen(std::string_view path, int mode, int& handle);
int FileSize(int handle, std::int32_t& size);
int FileSeek(int handle, std::int32_t position);
int FileRead(int handle, void* buffer, std::uint16_t count, std::uint16_t& got);
int FileWrite(int handle, const void* buffer, std::uint16_t count);
int FileClose(int handle);
// After a FileClose that answered 0: the host directory whose sync after the rename
// failed (the new file is in place; its name may not be on the disk yet), else empty.
std::string_view UnsyncedDirectory();

// Why the last FileOpen (or ReadTextFile) answered kAccessDenied: the path names no
// regular file (a directory, a device, a FIFO); or, for writing, although the file may
// be read, replacing it by a patched copy would part it from its other names, or drop
// the set-id bits or file capabilities it carries. None for any other answer.
// Why the last FileClose of a written file answered kAccessDenied: the patched copy
// could not be made in the file's directory, could not be given the file's owner, could
// not take the file's place (an immutable file, a sticky directory), or another program
// replaced or linked the file meanwhile.
enum class Refusal : std::uint8_t {
  None,
  NotRegular,
  HardLinks,
  SetIdBits,
  Capabilities,
  DirectoryNotWritable,
  OwnerNotKept,
  NotReplaceable,
  Replaced,
};
struct OpenRefusal {
  Refusal Reason;
  std::uint32_t Links;  // the file's number of names, for HardLinks
};
OpenRefusal LastOpenRefusal();
Refusal LastCloseRefusal();

// ---- Standard devices and text files ----------------------------------------------

// What a standard handle (0 input, 1 output) is connected to, after IOCTL 4400h.
constexpr std::uint16_t kDeviceIsDevice = 0x0080;    // a character device, not a file
constexpr std::uint16_t kDeviceIsTerminal = 0x0003;  // the console (a terminal here)
// Input only: nothing is left to read and nothing more can come (the null device, a
// file read to its end, a pipe whose writer has gone).
constexpr std::uint16_t kDeviceInputEnded = 0x0040;
std::uint16_t DeviceInfo(int handle);

// A whole UTF-8 text file (an empty path: standard input) into Buffer as code page 437,
// one unit a character. 0x00-0xFF: that character of the code page, a control code
// written as its PC glyph (as WriteLine writes it) included. The file's own line ends,
// tabs and carriage returns are kTextLineEnd, kTextTab and kTextReturn, so that they
// cannot be taken for the glyphs of those codes (a text's line is never ended by a
// character it holds); a character that the code page does not have, another control
// character or a malformed byte is kNoCharacter. kNotEnoughMemory when the text does not
// fit, another DOS error when it cannot be read.
constexpr std::uint16_t kTextTab = 0x0109;
constexpr std::uint16_t kTextLineEnd = 0x010A;
constexpr std::uint16_t kTextReturn = 0x010D;
constexpr std::uint16_t kNoCharacter = 0x01FF;
int ReadTextFile(std::string_view path, std::uint16_t* buffer, std::uint16_t capacity,
                 std::uint16_t& got);

// One saving start at a time: takes the lock that guards the program's own settings,
// waiting at most TimeoutMs; kLockViolation when another start holds it that long,
// another DOS error when the lock cannot be taken at all. Released at exit.
int LockProgram(int timeoutMs);

}  // namespace pc
