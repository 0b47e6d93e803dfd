// Stand-ins for the RS-485 commands and the CGI emulation until their own sources are in the
// library; only this test program links them.
#include "stream/legacy/KorvelEmulation.h"
#include "stream/legacy/KorvelSerial.h"

KorvelSerial::KorvelSerial() = default;
KorvelSerial::~KorvelSerial() = default;

int KorvelConfigRequest(KorvelDevice&, const char*, const char*, char**, int*) { return 0; }
int KorvelFreeBuffer(char*) { return 1; }
