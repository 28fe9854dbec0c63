#pragma once

// UTF-8 to UTF-16 for file layers that take wide names; invalid sequences
// are dropped. The units are stored in wchar_t.

#include <stddef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Units of the converted text plus one for the terminator.
    int GetWStringSize(const char* text);
    // 1 when the text and its terminator fit into count units, 0 otherwise
    // (nothing written).
    int ConvertToWString(const char* text, wchar_t* buffer, unsigned count);

#ifdef __cplusplus
}
#endif
