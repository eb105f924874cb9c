// The interface header as the driver library sees it (QMUSBDRV_BUILD set).
// Compiled into the header test so that both views are built and compared.
#define QMUSBDRV_BUILD
#include "qmusbdrv.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "InterfaceHeaderViews.h"

#define QM_SPELL_(...) #__VA_ARGS__
#define QM_SPELL(...) QM_SPELL_(__VA_ARGS__)

std::string DriverBuildApiSpelling() { return QM_SPELL(QMDRV_API); }

std::vector<std::string> DriverBuildExportTypes() {
#define QM_TYPE_NAME(fn) typeid(PFN_##fn).name(),
  return {QM_DRIVER_EXPORTS(QM_TYPE_NAME)};
#undef QM_TYPE_NAME
}
