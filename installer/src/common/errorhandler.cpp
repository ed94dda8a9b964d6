/*
 * Logs each report as a warning before any listener receives it.
 */
#include "common/errorhandler.h"

#include "util/log.h"

void ErrorHandler::report(Severity severity, Error const& error) {
    logWarning(error.toString());
    emit(severity, error);
}
