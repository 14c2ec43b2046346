#pragma once

// The XML data-binding runtime that the web-service records are built on.

#include "outside/LtXmlLib9U_vc80/BinaryData.h"
#include "outside/LtXmlLib9U_vc80/ClassfactoryBase.h"
#include "outside/LtXmlLib9U_vc80/ElementInfo.h"
#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/LtVariant.h"
#include "outside/LtXmlLib9U_vc80/PrimitiveCollections.h"
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"
#include "outside/LtXmlLib9U_vc80/SmartPtr.h"
#include "outside/LtXmlLib9U_vc80/WhitespaceUtils.h"
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "outside/LtXmlLib9U_vc80/XmlGeneratedClass.h"
#include "outside/LtXmlLib9U_vc80/XmlObjectBase.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"
#include "outside/LtXmlLib9U_vc80/XmlStreamReader.h"
