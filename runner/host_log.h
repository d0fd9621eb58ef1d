#pragma once

#include <QLoggingCategory>

// The host program's own log; the application library keeps its diagnostic log apart.
Q_DECLARE_LOGGING_CATEGORY(hostLog)
