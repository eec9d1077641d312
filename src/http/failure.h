#pragma once
// The Failure of a finished transfer that got no usable reply: libcurl's result, its text and
// what it knows of the cause (errno, certificate verify result, OpenSSL's reason), with the
// cause translated to the Windows code the player's texts are keyed to.

#include "http/engine.h"

#include <curl/curl.h>

namespace vt::http {

Failure failure_of(CURL* easy, CURLcode rc, const char* errbuf, const std::string& url);

}  // namespace vt::http
