// The XML document writer: element and attribute number formats, the text
// written into memory (twice from one document), and the XML error
// object's message limits.
#include <gtest/gtest.h>

#include <xercesc/util/XMLUni.hpp>

#include <string>

#include "db_raster.h"
#include "qel_string.h"

namespace {

std::string S_text(QelXMLDocument &doc) {
  void *text = nullptr;
  int length = 0;
  doc.getXMLText(&text, &length);
  return std::string(static_cast<const char *>(text), size_t(length));
}

TEST(XmlWriter, NumbersElementsAndAttributes) {
  ASSERT_TRUE(XercesLib::initialize());
  QelXMLDocument doc;
  xercesc::DOMElement *root = doc.appendChild(nullptr, "root");
  const double five[] = {1.5, 2.25, 3, 4, 5};
  doc.appendChild(root, "list", five, 5);
  doc.appendChild(root, "whole", 5.0);
  doc.appendChild(root, "count", 42);
  doc.appendChild(root, "flag", true);
  doc.appendChild(root, "name", "a&b");
  doc.setAttribute(root, "scale", 5.0);
  doc.setAttribute(root, "zero", 0.0);
  doc.setAttribute(root, "fraction", 0.125);
  doc.setAttribute(root, "id", 7);
  doc.setWriterFeature(xercesc::XMLUni::fgDOMXMLDeclaration, false);
  std::string text = S_text(doc);
  EXPECT_EQ(text,
            "<root fraction=\"0.125\" id=\"7\" scale=\"5.0\" zero=\"0.0\"><list>1.5 2.25 3</list>"
            "<whole>5</whole><count>42</count><flag>true</flag><name>a&amp;b</name></root>");
  // A second text is the whole document again, from the reused target.
  EXPECT_EQ(S_text(doc), text);
}

TEST(XmlWriter, ErrorMessageLimits) {
  std::string exact(4095, 'm'), longer(4096, 'm');
  EXPECT_EQ(SES_wstrlen(QelXMLError(exact.c_str(), -1).message()), 4095u);
  EXPECT_EQ(SES_wstrlen(QelXMLError(longer.c_str(), -1).message()), 4095u);
  QelXMLError none(static_cast<const char *>(nullptr), 3);
  EXPECT_EQ(none.code(), 3);
  EXPECT_EQ(none.message()[0], 0);
  QelXMLError copy(QelXMLError("text", -7));
  EXPECT_EQ(copy.code(), -7);
  EXPECT_EQ(SES_wstrlen(copy.message()), 4u);
}

}  // namespace
