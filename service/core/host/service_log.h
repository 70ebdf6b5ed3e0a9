#pragma once

#include <string>

// Sets up the service log (plog instance 0) on `file`: rolling, 1 MiB per file, 5 files,
// UTF-8 with CR LF line ends, up to DEBUG. The logger and its appender are function-local
// statics, so at exit they go first of the service's own objects, logger before appender.
void SetUpServiceLog(const std::wstring& file);
