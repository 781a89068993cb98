// The DOS error codes that the file and program services report for host failures.
#pragma once

namespace pc {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidFormat = 11;
constexpr int kInvalidAccess = 12;
constexpr int kReadFault = 100;
constexpr int kWriteFault = 101;
constexpr int kNegativeSeek = 131;
constexpr int kWriteProtected = 150;

// The DOS code for a host errno; Fallback where DOS has none closer.
int DosError(int hostErrno, int fallback);

}  // namespace pc
