#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>

// Every object that outlives a call is held by ptr<T>; back references are weak.
template <class T>
using ptr = boost::shared_ptr<T>;

template <class T>
using weak = boost::weak_ptr<T>;

namespace fs = boost::filesystem;

// An address (http, https or file), kept as wide text like every other text of the program.
using URL = std::wstring;
