-- A configuration store for the settings dialog (scripts/make-sample-store):
-- the table the dialog reads its lists from, with export services, schemes,
-- projects and the queue server's address. Each row is a node ('TREE') or a
-- value of its parent node; the ids are any unique texts of up to 32
-- characters, the top node's parent is ''.
CREATE TABLE kx_configuration (ID varchar(32) NOT NULL PRIMARY KEY, PARENTID varchar(32),
  KEYNAME varchar(255) COLLATE NOCASE, DIMENSION varchar(255), DATATYPE varchar(8), KEYVALUE text,
  CHANGEUSER varchar(255), CHANGEDATE datetime);
CREATE INDEX kx_configuration_PARENT ON kx_configuration (PARENTID, KEYNAME);
CREATE UNIQUE INDEX kx_configuration_NAME ON kx_configuration
  (COALESCE(PARENTID, ''), CASE WHEN DATATYPE = 'TREE' THEN 1 ELSE 0 END, KEYNAME);

INSERT INTO kx_configuration (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES
  ('vanto', '', 'vanto', 'TREE', ''),
  -- Export services ("Export service"): every node below /vanto/Engines/Export
  -- that has no sub-node, listed as /Mail, /PDF/Viewer, /PDF/Writer.
  ('engines', 'vanto', 'Engines', 'TREE', ''),
  ('engines.export', 'engines', 'Export', 'TREE', ''),
  ('mail', 'engines.export', 'Mail', 'TREE', ''),
  ('mail.active', 'mail', 'Active', 'BOOLEAN', 'True'),
  ('pdf', 'engines.export', 'PDF', 'TREE', ''),
  ('pdf.viewer', 'pdf', 'Viewer', 'TREE', ''),
  ('pdf.viewer.active', 'pdf.viewer', 'Active', 'BOOLEAN', 'True'),
  ('pdf.writer', 'pdf', 'Writer', 'TREE', ''),
  ('pdf.writer.active', 'pdf.writer', 'Active', 'BOOLEAN', 'True'),
  -- Schemes: the direct sub-nodes of /vanto/Schemes/Conversion ("Conversion
  -- scheme"), /vanto/Schemes/Export ("Export scheme") and
  -- /vanto/Schemes/Scripting ("Script scheme" and "Post script scheme").
  ('schemes', 'vanto', 'Schemes', 'TREE', ''),
  ('conversion', 'schemes', 'Conversion', 'TREE', ''),
  ('conversion.pdf', 'conversion', 'Searchable PDF', 'TREE', ''),
  ('conversion.tiff', 'conversion', 'Tiff', 'TREE', ''),
  ('export', 'schemes', 'Export', 'TREE', ''),
  ('export.archive', 'export', 'Archive', 'TREE', ''),
  ('export.mailroom', 'export', 'Mailroom', 'TREE', ''),
  ('scripting', 'schemes', 'Scripting', 'TREE', ''),
  ('scripting.check', 'scripting', 'Check', 'TREE', ''),
  ('scripting.stamp', 'scripting', 'Stamp', 'TREE', ''),
  -- Projects ("Project"): the direct sub-nodes of
  -- /vanto/Software/vanto Plumo/Projects.
  ('software', 'vanto', 'Software', 'TREE', ''),
  ('plumo', 'software', 'vanto Plumo', 'TREE', ''),
  ('projects', 'plumo', 'Projects', 'TREE', ''),
  ('projects.invoices', 'projects', 'Invoices', 'TREE', ''),
  ('projects.orders', 'projects', 'Orders', 'TREE', ''),
  -- The queue server ("Server url"): the service whose ServicePath names the
  -- file kxdravsrv publishes the InstanceUrl of its instance 0 on cluster
  -- node 0.
  ('daemon', 'software', 'vanto enterprise daemon', 'TREE', ''),
  ('services', 'daemon', 'Services', 'TREE', ''),
  ('drav', 'services', 'DRAV', 'TREE', ''),
  ('drav.path', 'drav', 'ServicePath', 'UCS2STR', 'kxdravsrv'),
  ('drav.active', 'drav', 'Active', 'BOOLEAN', 'True'),
  ('drav.cluster', 'drav', 'Cluster', 'TREE', ''),
  ('drav.node0', 'drav.cluster', 'Node 0', 'TREE', ''),
  ('drav.instance0', 'drav.node0', 'Instance 0', 'TREE', ''),
  ('drav.url', 'drav.instance0', 'InstanceUrl', 'UCS2STR', 'http://queue.example.test:4420');
