// The per-application output format window as the application list opens it
// ("Advanced options"). True when the user chose: format and guid then hold
// the choice; otherwise both stay as they were.
#pragma once

#include "mediaprofile_files.h"

#include <string>

class QWidget;

bool chooseOutputFormat(const zq_formattable& profiles, std::string& format, std::string& guid,
                        QWidget* parent);
