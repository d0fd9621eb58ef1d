# Precompiled headers: the standard library and the heavy third-party headers (Qt, QCoro, nlohmann JSON,
# GoogleTest) parsed once per target instead of once per source file. Three sets, one per kind of target;
# the project's own headers stay out, so touching one of them never rebuilds a precompiled header.
option(QUORVANE_PCH "Precompile the standard, Qt, QCoro, JSON and GoogleTest headers" ON)

set(quorvane_pch_standard
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <exception> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <optional> <set> <stdexcept> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)

# Libraries and programs on Qt Core (the domain, data and presentation logic, the host's bridge).
set(quorvane_pch_core ${quorvane_pch_standard}
  <QtCore/QByteArray> <QtCore/QObject> <QtCore/QPointer> <QtCore/QString> <QtCore/QTimer>
  <QCoro/QCoroTask> <nlohmann/json.hpp>)

# Screens: Qt Gui and Widgets on top.
set(quorvane_pch_widgets ${quorvane_pch_core}
  <QtGui/QColor> <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QHBoxLayout> <QtWidgets/QLabel>
  <QtWidgets/QPushButton> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)

# Test programs: GoogleTest, GoogleMock and Qt Test on top of the screens' set.
set(quorvane_pch_tests ${quorvane_pch_widgets}
  <gtest/gtest.h> <gmock/gmock.h> <QtCore/QTemporaryDir> <QtTest/QSignalSpy> <QtTest/QTest>)

# Gives `target` the precompiled header set of its kind (core, widgets or tests), and any further headers named.
function(quorvane_precompile target kind)
  if(NOT QUORVANE_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${quorvane_pch_${kind}} ${ARGN})
endfunction()
