#include "loader/upgrade_session.h"
// (filled in next)
