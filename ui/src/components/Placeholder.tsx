// Stands in for a page that a later version of the program brings.
export const Placeholder = ({ title }: { title: string }) => (
  <div className="page">
    <h1 className="page-title">{title}</h1>
    <p className="muted">Hazırlanıyor</p>
  </div>
);
