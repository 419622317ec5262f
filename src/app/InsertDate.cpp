#include "InsertDate.h"

#include "platform/common/Formatting.h"
#include "platform/Platform.h"

namespace tw {

void insertCurrentDate(Platform& platform)
{
    // The POSIX locale gives six ASCII digits of the Gregorian date whatever the user's locale.
    Dispatch& dispatch = platform.dispatch();
    const QString text = Format::datePattern(dispatch.now().toTimeZone(dispatch.timeZone()), QStringLiteral("yyMMdd"));
    platform.syntheticInput().postUnicodeString(text);
}

}  // namespace tw
