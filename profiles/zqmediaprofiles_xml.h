// The XML side of the profile model, for code that builds documents itself.
#pragma once

#include "zqmediaprofiles.h"

#include <tinyxml2.h>

#include <cstddef>

// Narrows the wide name and value and sets them as an attribute of `element`.
void SetElementAttr(tinyxml2::XMLElement* element, const wchar_t* name, const wchar_t* value);

// Reads profile-file text already in memory into `set` by the rules of
// zq_mediaprofileset::load (which it shares); `filename` is left alone.
bool zq_load_profileset_xml(zq_mediaprofileset& set, const char* data, size_t size);
