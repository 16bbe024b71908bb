/*
 * Builds an owned element tree from the reply's root and keeps a pointer to its first child.
 */
#include "client/SoapResponse.h"

#include <tinyxml2.h>

SoapResponse::SoapResponse(const tinyxml2::XMLDocument& document)
    : tree_(std::make_unique<SoapElement>(*document.RootElement())), first_(tree_->FirstChild())
{
}
