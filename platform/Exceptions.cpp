/*
 * Words the message for a bad list index; an empty list has its own ending, since count - 1 would
 * give the range 0..-1.
 */
#include "Exceptions.h"

std::string ListIndexErrorMessage(int index, int count, const std::string& listClassName)
{
    std::string message = "List index out of bounds (" + std::to_string(index) + ").  ";
    if (count <= 0)
        return message + listClassName + " is empty";
    return message + listClassName + " range is 0.." + std::to_string(count - 1);
}
