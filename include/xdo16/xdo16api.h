#pragma once
#include "zrcommon/zrexport.h"

#define XDO16_API ZR_EXPORT

namespace QORV {
namespace UTIK {
class I18NEncodingContext;
class I18NLocaleContext;
}  // namespace UTIK
}  // namespace QORV
