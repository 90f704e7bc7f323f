#include "io/file_exception.h"

#include <new>

namespace {

// Thrown when no heap object can be made; handlers release it like any other.
class CStaticFileException final : public CLumoraFileException {
  public:
    void Release() override {}
};

CStaticFileException g_outOfMemoryException;

}  // namespace

CLumoraFileException::~CLumoraFileException() = default;

void CLumoraFileException::Release() {
    delete this;
}

void ThrowFileException() {
    CLumoraFileException* e = new (std::nothrow) CLumoraFileException();
    if (e == nullptr) e = &g_outOfMemoryException;
    throw e;
}
