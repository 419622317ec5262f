#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tw::test {

// The source tree, for fixtures.
inline QString sourceDir()
{
    return qEnvironmentVariable("TW_SOURCE_DIR", QStringLiteral(TW_TEST_SOURCE_DIR_FALLBACK));
}

}  // namespace tw::test
