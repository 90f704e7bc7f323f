// Whether two names reach the same file, whatever paths or links they take.
#ifndef LMR_CONVERT_SAME_FILE_H
#define LMR_CONVERT_SAME_FILE_H

// True when both names open and are one file. Asked before a target is
// created, so that creating it cannot empty the source.
bool NamesSameFile_b(const char* first, const char* second);

#endif  // LMR_CONVERT_SAME_FILE_H
