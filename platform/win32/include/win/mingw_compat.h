// Declarations documented for the Windows SDK that mingw-w64's headers lack.
// Only Windows builds include this file.
#pragma once
