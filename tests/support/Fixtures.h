#pragma once

#include <QString>

namespace vexlo::test {

// Folder of the images that tests/fixtures/make-*.sh built.
inline QString fixtureDir() { return QStringLiteral(VEXLO_FIXTURE_DIR); }
inline QString fixturePath(const QString& name) { return fixtureDir() + QLatin1Char('/') + name; }
inline QString sourceDir() { return QStringLiteral(VEXLO_SOURCE_DIR); }
inline QString cliPath() { return QStringLiteral(VEXLO_CLI); }

} // namespace vexlo::test
