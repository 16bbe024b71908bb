#include <gtest/gtest.h>

#include <string>

#include "client/CSoapClient.h"
#include "client/SoapRequest.h"

namespace {

constexpr const char* kNoopEnvelope =
    "<?xml version=\"1.0\" ?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap:Body><m:Test></m:Test></soap:Body></soap:Envelope>";

TEST(SoapRequest, TheNoopEnvelopeComesOutByteForByte)
{
    SoapRequest request;
    request.AddParameter("Test", "", "m");
    std::string xml;
    request.Serialize(&xml);
    EXPECT_EQ(xml, kNoopEnvelope);
}

TEST(SoapRequest, ParametersAreEscapedAndInOrder)
{
    SoapRequest request;
    request.AddParameter("Id", "a<b&c", "m");
    request.AddParameter("Name", "x", nullptr);
    std::string xml;
    request.Serialize(&xml);
    EXPECT_NE(xml.find("<soap:Body><m:Id>a&lt;b&amp;c</m:Id><soap:Name>x</soap:Name></soap:Body>"), std::string::npos)
        << xml;
}

TEST(SoapElement, QualifiedNamesSplitAtTheFirstColon)
{
    const struct {
        const char* qualified;
        const char* prefix;
        const char* name;
        const char* back;
    } cases[] = {
        {"Body", "", "Body", "Body"},
        {"SOAP-ENV:FAULT", "SOAP-ENV", "FAULT", "SOAP-ENV:FAULT"},
        {"a:b:c", "a", "b:c", "a:b:c"},
        {":x", "", "x", "x"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SoapElement element(SoapElementKind::Other, "old", "old");
        element.SetQualifiedName(c.qualified);
        EXPECT_EQ(element.Prefix(), c.prefix) << c.qualified;
        EXPECT_EQ(element.Name(), c.name) << c.qualified;
        EXPECT_EQ(element.QualifiedName(), c.back) << c.qualified;
    }
    const SoapElement defaults(SoapElementKind::Other, nullptr, nullptr);
    EXPECT_EQ(defaults.QualifiedName(), "soap:");
}

TEST(SoapResponse, KindsComeFromTheLocalNameInAnyCase)
{
    const auto response = CSoapClient::ParseResponse(
        "<SOAP-ENV:ENVELOPE xmlns:SOAP-ENV=\"urn:x\"><Header/><SOAP-ENV:body>"
        "<SOAP-ENV:FAULT><faultstring>a &amp; b</faultstring></SOAP-ENV:FAULT><m:Other/></SOAP-ENV:body>"
        "</SOAP-ENV:ENVELOPE>");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Tree().Kind(), SoapElementKind::Envelope);
    ASSERT_TRUE(response->First());
    EXPECT_EQ(response->First()->Kind(), SoapElementKind::Header);
    EXPECT_EQ(response->First()->Prefix(), "");

    SoapElement& tree = response->Tree();
    SoapElement* header = tree.NextChild();
    SoapElement* body = tree.NextChild();
    ASSERT_TRUE(header && body);
    EXPECT_EQ(header->Kind(), SoapElementKind::Header);
    EXPECT_EQ(body->Kind(), SoapElementKind::Body);
    EXPECT_EQ(tree.NextChild(), nullptr);
    EXPECT_EQ(tree.NextChild(), header);  // starts again

    SoapElement* fault = body->NextChild();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Kind(), SoapElementKind::Fault);
    EXPECT_EQ(fault->Prefix(), "SOAP-ENV");
    SoapElement* text = fault->NextChild();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), "a &amp; b");  // kept as XML
    EXPECT_EQ(body->NextChild()->Kind(), SoapElementKind::Other);
}

TEST(SoapResponse, RepliesThatAreNoDocumentOrTooDeepGiveNone)
{
    EXPECT_FALSE(CSoapClient::ParseResponse("Code accepted"));
    EXPECT_FALSE(CSoapClient::ParseResponse("<a><b></a>"));
    EXPECT_FALSE(CSoapClient::ParseResponse("<!-- only a comment -->"));

    const auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<e>";
        xml += "x";
        for (int i = 0; i < depth; ++i) xml += "</e>";
        return xml;
    };
    EXPECT_TRUE(CSoapClient::ParseResponse(nested(SoapElement::kMaxDepth + 1)));
    EXPECT_FALSE(CSoapClient::ParseResponse(nested(SoapElement::kMaxDepth + 2)));
}

TEST(SoapResponse, ManySiblingsAreBuiltAndFreedWithoutDeepRecursion)
{
    std::string xml = "<r>";
    for (int i = 0; i < 200000; ++i) xml += "<s/>";
    xml += "</r>";
    const auto response = CSoapClient::ParseResponse(xml);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->First()->Name(), "s");
}

}  // namespace
