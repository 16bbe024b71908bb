// Named, typed arguments of one marshalled device call, in the order they were added.
#pragma once

#include <any>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace util_params {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

struct Param {
    std::string name;
    std::any value;  // keeps the exact type it was added under
};

class ParamList {
public:
    template <class T>
    ParamList& Add(const std::string& name, T value)
    {
        params_.push_back(Param{name, std::any(std::move(value))});
        return *this;
    }

    // The first parameter of that name: false when there is none (out untouched);
    // throws Exception when it was added under another type.
    template <class T>
    bool Get(const std::string& name, T& out) const
    {
        for (const Param& p : params_) {
            if (p.name != name) continue;
            const T* value = std::any_cast<T>(&p.value);
            if (value == nullptr) throw Exception("parameter type mismatch");
            out = *value;
            return true;
        }
        return false;
    }

private:
    std::vector<Param> params_;
};

template <class T>
ParamList MakeParamList(const std::string& name, T value)
{
    ParamList list;
    list.Add(name, std::move(value));
    return list;
}

}  // namespace util_params
