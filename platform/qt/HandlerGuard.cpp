/*
 * Rethrows the exception being handled to sort it by type; with none being handled, the bare throw
 * would end the program.
 */
#include "HandlerGuard.h"

#include <exception>

QString CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("An unknown error left an event handler.");
    }
}
