// Newer-form CGI requests ("Config.cgi", "PwdGrp.cgi", "UserInfo.cgi", "Serial.cgi",
// "PTZ.cgi"...) answered from a legacy device's configuration blocks and RS-485 commands.
#pragma once

class KorvelDevice;

// The request's reply goes to `*reply` (allocated by the library, freed with
// KorvelFreeBuffer) and its length to `*length`. Result as the library's ConfigRequest.
int KorvelConfigRequest(KorvelDevice& device, const char* credentials, const char* request, char** reply,
                        int* length);
int KorvelFreeBuffer(char* buffer);
