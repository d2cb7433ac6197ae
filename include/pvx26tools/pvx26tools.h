#pragma once
// The tools library.
#include <pvx26tools/blkalloc.h>
#include <pvx26tools/i18nservice.h>
#include <pvx26tools/ntkeys.h>
#include <pvx26tools/zrargs.h>
#include <pvx26tools/zrcrypt.h>
#include <pvx26tools/zrdate.h>
#include <pvx26tools/zrdateparts.h>
#include <pvx26tools/zrerror.h>
#include <pvx26tools/zrlinklist.h>
#include <pvx26tools/zrmutex.h>
#include <pvx26tools/zrosline.h>
#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrstring.h>
#include <pvx26tools/zrstrutil.h>
#include <pvx26tools/zrsystemerror.h>
#include <pvx26tools/zrnttsoh.h>
#if __has_include(<pvx26tools/zrrulesdata.h>)
#include <pvx26tools/zrrulesdata.h>
#endif
#if __has_include(<pvx26tools/zrfieldvaluecontainer.h>)
#include <pvx26tools/zrfieldvaluecontainer.h>
#endif
